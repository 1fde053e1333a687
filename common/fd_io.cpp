/*
 * Moves whole byte ranges through a file descriptor, retrying calls interrupted by a signal and
 * resuming after partial transfers. Reads stop early only at end of data, which the caller learns
 * from done. Both WriteFully forms share one loop that picks positioned or file-position writes by
 * the sign of offset.
 */
#include "common/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace mosswick {

int ReadFully(int fd, std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) {
    done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
        // EINTR retries the same call; any other error returns errno at once, with done holding
        // what was read before it.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // End of data returns 0 with done short, e.g. a 512-byte read 200 bytes before the end
        // gives done 200.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

// One loop for both forms: `offset` < 0 writes at the file position.
int WriteAll(int fd, std::int64_t offset, std::span<const std::byte> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = offset < 0
                              ? ::write(fd, data.data() + done, data.size() - done)
                              : ::pwrite(fd, data.data() + done, data.size() - done,
                                         static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes no bytes would repeat forever, so it ends the loop as EIO.
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int WriteFully(int fd, std::uint64_t offset, std::span<const std::byte> data) {
    return WriteAll(fd, static_cast<std::int64_t>(offset), data);
}

// -1 makes WriteAll use write() at the descriptor's file position.
int WriteFully(int fd, std::span<const std::byte> data) { return WriteAll(fd, -1, data); }

}  // namespace mosswick
