#include "file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mosswick::finder::testing {

FileReader::FileReader(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0)
        size_ = static_cast<std::uint64_t>(st.st_size);
}

FileReader::~FileReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

int FileReader::ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) {
    done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytesRead += done;
    return 0;
}

std::uint64_t FileReader::NextData(std::uint64_t offset) {
    if (!skipHoles)
        return offset;
    const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0)
        return errno == ENXIO ? size_ : offset;  // ENXIO: only a hole from here on
    return static_cast<std::uint64_t>(data);
}

}  // namespace mosswick::finder::testing
