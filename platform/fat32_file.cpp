/*
 * Lays a FAT32 file system into an existing file or device. FormatFat32 opens it write-only and
 * hands LayFat32 a sink that adds the start offset to every write. Zero ranges are punched as
 * holes, with written zeros as the fallback. The sink keeps the first write error so that the
 * cause can be named after LayFat32 returns.
 */
#include "platform/fat32_file.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/fd_io.h"

namespace mosswick {

namespace {

class FileSink : public VolumeSink {
public:
    FileSink(int fd, std::uint64_t base) : fd_(fd), base_(base) {}

    int Write(std::uint64_t offset, std::span<const std::byte> data) override {
        return Keep(WriteFully(fd_, base_ + offset, data));
    }

    int Zero(std::uint64_t offset, std::uint64_t length) override {
        // KEEP_SIZE leaves the file's length unchanged even when the range reaches past its end.
        if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                        static_cast<off_t>(base_ + offset), static_cast<off_t>(length)) == 0)
            return 0;
        static const std::vector<std::byte> zeros(64 * 1024);
        // The fallback writes 64 KiB pieces through Write, so their failures are recorded: 150000
        // bytes go as 65536, 65536 and 18928.
        for (std::uint64_t done = 0; done < length;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), length - done));
            if (int rc = Write(offset + done, std::span(zeros).first(n)); rc != 0) return rc;
            done += n;
        }
        return 0;
    }

    int error = 0;  // the first failed write's errno

private:
    int Keep(int rc) {
        if (rc != 0 && error == 0) error = rc;
        return rc;
    }

    int fd_;
    std::uint64_t base_;
};

}  // namespace

bool FormatFat32(const std::string& path, std::uint64_t offset, const Fat32Params& params,
                 std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    FileSink sink(fd, offset);
    bool ok = LayFat32(params, sink, error);
    // fsync runs only after a successful lay, and its error is reported like a write error.
    if (ok && ::fsync(fd) != 0) sink.error = errno;
    ::close(fd);
    // A recorded errno replaces any message LayFat32 gave.
    if (sink.error != 0) {
        error = path + ": " + std::strerror(sink.error);
        return false;
    }
    return ok;
}

}  // namespace mosswick
