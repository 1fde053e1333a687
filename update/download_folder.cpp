/*
 * Creates, checks, empties and reads from the private download folder beside the program. The
 * folder is made with mkdtemp and checked through a descriptor opened on it. The Fd guard closes
 * each descriptor on every return path.
 */
#include "update/download_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/fd_io.h"
#include "update/path_parts.h"

namespace mosswick {
namespace {

// Closes the descriptor on every path.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool IsPrivateFolderBeside(const std::string& folder, const struct stat& program) {
    // The folder is opened with O_NOFOLLOW and checked with fstat on that descriptor, so the
    // checks apply to the object actually opened rather than to whatever the name points to.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // Masking with 07777 and requiring exactly 0700 rejects any extra group, other, setuid or
    // sticky bits. A st_dev equal to the program's keeps the later switch on one file system.
    return dir.fd >= 0 && ::fstat(dir.fd, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700 && st.st_dev == program.st_dev;
}

}  // namespace

std::string MakeDownloadFolder(const std::string& programPath) {
    struct stat program {};
    if (::stat(programPath.c_str(), &program) != 0) return {};
    // mkdtemp makes the folder with mode 0700 under a name nobody had;
    // like mkdir it never makes it through a link.
    std::string folder = JoinPath(DirectoryOf(programPath), ".mosswick-update-XXXXXX");
    if (!::mkdtemp(folder.data())) return {};
    if (!IsPrivateFolderBeside(folder, program)) {
        ::rmdir(folder.c_str());
        return {};
    }
    return folder;
}

void RemoveDownloadFolder(const std::string& folder, const std::string& fileName) {
    ::unlink(JoinPath(folder, fileName).c_str());
    ::rmdir(folder.c_str());
}

bool ReadWholeFile(const std::string& path, std::uint64_t maxBytes,
                   std::vector<unsigned char>& bytes) {
    const Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // The size comes from fstat on the open descriptor, and a file larger than maxBytes is refused
    // before anything is read.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        std::uint64_t(st.st_size) > maxBytes)
        return false;
    bytes.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    // A short read also fails: done must reach the size that fstat reported.
    return ReadFully(file.fd, 0, std::as_writable_bytes(std::span(bytes)), done) == 0 &&
           done == bytes.size();
}

}  // namespace mosswick
