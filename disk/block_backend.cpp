// Whole-disk block devices as drives. Minimal for now: the drive's bytes
// and size; partition devices, the O_EXCL volume lock and BLKPG follow.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "disk/drive_backend.h"

namespace mosswick {

namespace {

// Wraps one open block device descriptor, whose size and logical sector size are read once when it
// is opened and kept fixed after that.
class BlockBackend : public DriveBackend {
public:
    BlockBackend(std::string path, int fd, std::uint64_t size, std::uint32_t sectorSize)
        : path_(std::move(path)), fd_(fd), size_(size), sectorSize_(sectorSize) {}
    // The backend owns the descriptor that OpenBlockBackend passed in and closes it here.
    ~BlockBackend() override { ::close(fd_); }

    const std::string& Path() const override { return path_; }
    std::uint64_t Size() const override { return size_; }
    std::uint32_t LogicalSectorSize() const override { return sectorSize_; }
    // A device that reports zero bytes counts as having no media.
    bool HasMedia() const override { return size_ > 0; }
    int Fd() const override { return fd_; }

    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        // Reading at or past the end succeeds and transfers nothing, with done left at 0.
        if (offset >= size_) return 0;
        // The request is clipped to the device's end: with size 1000, offset 900 and a 512-byte
        // buffer, want is 100.
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - offset));
        while (done < want) {
            ssize_t n = ::pread(fd_, buffer.data() + done, want - done,
                                static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            // A zero return ends the loop early, and the call still returns 0, so callers must
            // compare done with the size they asked for.
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    int WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
        // Written as a subtraction so that offset + size cannot overflow. With size 1000, offset
        // 900 and 200 bytes, 200 > 100, so the call fails with ENOSPC before anything is written.
        if (offset > size_ || data.size() > size_ - offset) return ENOSPC;
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                                 static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            // A zero-byte write would otherwise repeat forever, so it is reported as EIO.
            if (n == 0) return EIO;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    int Flush() override { return ::fsync(fd_) == 0 ? 0 : errno; }
    int LayoutWritten(const DRIVE_LAYOUT_INFORMATION&, const DRIVE_LAYOUT_INFORMATION&) override {
        return 0;
    }
    int ListVolumes(std::vector<VolumeInfo>& out) override {
        out.clear();
        return 0;
    }
    int OpenVolume(const VolumeInfo&, std::unique_ptr<VolumeBackend>&) override { return ENOSYS; }
    int MeasureVolume(const VolumeInfo&, VolumeSpace&) override { return ENOSYS; }

private:
    std::string path_;
    int fd_;
    std::uint64_t size_;
    std::uint32_t sectorSize_;
};

}  // namespace

// On success, out gets a backend that owns the descriptor. On failure, out is left as it was and
// the errno value is returned.
int OpenBlockBackend(const std::string& path, DriveAccess access,
                     std::unique_ptr<DriveBackend>& out) {
    int fd = ::open(path.c_str(), (access == DriveAccess::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return errno;
    std::uint64_t size = 0;
    // BLKSSZGET writes an int, so this is an int. A successful call replaces the 512.
    int sectorSize = 512;
    if (::ioctl(fd, BLKGETSIZE64, &size) != 0 || ::ioctl(fd, BLKSSZGET, &sectorSize) != 0) {
        // errno is saved first because close may change it.
        int error = errno;
        ::close(fd);
        return error;
    }
    out = std::make_unique<BlockBackend>(path, fd, size, static_cast<std::uint32_t>(sectorSize));
    return 0;
}

}  // namespace mosswick
