/*
 * Reads an image file or block device through a descriptor that is opened once by the constructor
 * and closed by the destructor. ReadAt repeats pread until the buffer is full or the file ends.
 * NextData uses SEEK_DATA to find the next written bytes, so callers can step over holes.
 */
#include "file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace mosswick::finder::testing {

FileReader::FileReader(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // SEEK_END rather than fstat: a block device's st_size is 0.
    const off_t end = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_END) : -1;
    // If the open or the seek fails, or the file is empty, the size is 0.
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

int FileReader::ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) {
    done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A read at end of file stops the loop without an error. done stays below the buffer size
        // and 0 is returned.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytesRead += done;
    return 0;
}

std::uint64_t FileReader::NextData(std::uint64_t offset) {
    if (!skipHoles) return offset;
    const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) return errno == ENXIO ? size_ : offset;  // ENXIO: only a hole from here on
    return static_cast<std::uint64_t>(data);
}

}  // namespace mosswick::finder::testing
