#include "update/file_moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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
    // Close now and report whether the data made it.
    bool Close() {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }
};

// A rename that refuses to replace `to`. Falls back to link-and-unlink on
// file systems that do not know the no-replace flag.
int RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

bool CopyThenRename(const std::string& from, const std::string& to, std::optional<mode_t> mode) {
    Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (source.fd < 0 || ::fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;

    std::string staging = DirectoryOf(to) + "/.mosswick-move-XXXXXX";
    Fd target(::mkostemp(staging.data(), O_CLOEXEC));
    if (target.fd < 0) return false;

    bool ok = ::fchmod(target.fd, mode ? *mode : (st.st_mode & 0777)) == 0;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = ::read(source.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteFully(target.fd,
                        std::as_bytes(std::span(buffer).first(static_cast<std::size_t>(n)))) == 0;
    }
    ok = ok && ::fsync(target.fd) == 0;
    ok = target.Close() && ok;
    ok = ok && RenameNoReplace(staging.c_str(), to.c_str()) == 0;
    if (!ok) {
        ::unlink(staging.c_str());
        return false;
    }
    // The data is in place; a source that cannot be deleted stays behind.
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::optional<mode_t> PermissionBits(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & 0777;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to, std::optional<mode_t> mode) {
    if (RenameNoReplace(from.c_str(), to.c_str()) == 0)
        return !mode || ::chmod(to.c_str(), *mode) == 0;
    if (errno != EXDEV) return false;
    return CopyThenRename(from, to, mode);
}

}  // namespace mosswick
