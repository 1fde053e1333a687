#include "platform/image_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "common/fd_io.h"
#include "finder/volume_usage.h"
#include "platform/direct_reads.h"
#include "platform/loop_usage.h"

namespace mosswick {

namespace {

// Refusals of write access that still let the file be read: its mode, the
// immutable flag, a read-only mount.
bool WriteRefused(int error) { return error == EACCES || error == EROFS || error == EPERM; }

// Opens for writing when `readOnly` is false and the file allows it, else
// for reading; `readOnly` says which it became.
int OpenFile(const std::string& path, bool& readOnly, int& fd, std::uint64_t& size) {
    fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0 && !readOnly && WriteRefused(errno)) {
        readOnly = true;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : ENOTBLK);
        ::close(fd);
        fd = -1;
        return error;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

// Refuses (EBUSY, with the reason as the error's detail) a write into
// bytes of the image that a loop device of it has in use.
Status RefuseWriteIntoRangeInUse(int fd, std::uint64_t offset, std::uint64_t length) {
    for (const ImageRangeInUse& range : ImageRangesInUse(fd))
        if (range.Overlaps(offset, length))
            return Status::Error(EBUSY, range.reason + "; nothing was written");
    return {};
}

std::optional<NumberedPartition> Numbered(const std::vector<NumberedPartition>& view, int number) {
    for (const NumberedPartition& p : view)
        if (p.number == number) return p;
    return std::nullopt;
}

bool SameExtentIn(const std::vector<NumberedPartition>& view, const NumberedPartition& p) {
    for (const NumberedPartition& other : view)
        if (other.start == p.start && other.length == p.length) return true;
    return false;
}

// Why the table change would pull a partition in use through a loop device
// from under its user: its extent goes, moves or changes size, or (for a
// loop device of the whole image) its number does.
std::optional<std::string> LoopUseRefusal(int fd, const PartitionChange& change) {
    const auto ranges = ImageRangesInUse(fd);
    if (ranges.empty()) return std::nullopt;
    for (const ImageRangeInUse& range : ranges) {
        if (range.partitionNumber > 0 && range.loopOffset == 0 &&
            Numbered(change.before, range.partitionNumber) !=
                Numbered(change.after, range.partitionNumber))
            return range.reason;
        for (const NumberedPartition& p : change.before) {
            if (p.container || !range.Overlaps(p.start, p.length)) continue;
            if (!SameExtentIn(change.after, p)) return range.reason;
        }
    }
    return std::nullopt;
}

class ImageVolume : public VolumeBackend {
public:
    ImageVolume(int fd, std::int64_t offset, std::int64_t length, bool readOnly)
        : fd_(fd), offset_(offset), length_(length), readOnly_(readOnly) {}
    ~ImageVolume() override { ::close(fd_); }  // releases the OFD locks

    std::int64_t Length() const override { return length_; }

    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        if (offset >= static_cast<std::uint64_t>(length_)) return ENXIO;
        auto room = static_cast<std::uint64_t>(length_) - offset;
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), room));
        return ReadFully(fd_, static_cast<std::uint64_t>(offset_) + offset, buffer.first(want),
                         done);
    }

    Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
        if (readOnly_) return Status::Error(EROFS);
        if (offset > static_cast<std::uint64_t>(length_) ||
            data.size() > static_cast<std::uint64_t>(length_) - offset)
            return Status::Error(ENOSPC);
        const std::uint64_t at = static_cast<std::uint64_t>(offset_) + offset;
        if (Status refused = RefuseWriteIntoRangeInUse(fd_, at, data.size()); refused.Failed())
            return refused;
        if (int rc = WriteFully(fd_, at, data); rc != 0) return Status::Error(rc);
        // On the medium before the table change that follows it.
        return Status::Error(::fdatasync(fd_) == 0 ? 0 : errno);
    }

    // The volume is ours alone only if no loop device of the image has it
    // in use either: a mounted file system would not see our change.
    Status Lock() override {
        if (readOnly_) return Status::Error(EROFS);
        if (Status refused = RefuseWriteIntoRangeInUse(fd_, static_cast<std::uint64_t>(offset_),
                                                       static_cast<std::uint64_t>(length_));
            refused.Failed())
            return refused;
        int rc = SetLock(F_WRLCK);
        if (rc == 0) locked_ = true;
        return Status::Error(rc);
    }

    int Unlock() override {
        if (!locked_) return 0;
        locked_ = false;
        return SetLock(F_RDLCK);
    }

    // Every open handle shares the range; only a lock holder excludes others.
    int Share() { return SetLock(F_RDLCK); }

private:
    int SetLock(short type) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = offset_;
        lock.l_len = length_;
        if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) return 0;
        return errno == EAGAIN || errno == EACCES ? EBUSY : errno;
    }

    int fd_;
    std::int64_t offset_;
    std::int64_t length_;
    bool readOnly_;
    bool locked_ = false;
};

class ImageBackend : public DriveBackend {
public:
    ImageBackend(std::string path, int fd, std::uint64_t size, bool readOnly)
        : path_(std::move(path)), fd_(fd), size_(size), readOnly_(readOnly) {}
    ~ImageBackend() override { ::close(fd_); }

    const std::string& Path() const override { return path_; }
    std::uint64_t Size() const override { return size_; }
    std::uint32_t LogicalSectorSize() const override { return 512; }
    bool ReadOnly() const override { return readOnly_; }
    int Fd() const override { return fd_; }

    int Identify(DriveIdentity& out) override {
        out.label = path_;
        return FileIdentityKey(fd_, "", 0, out.key);
    }

    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        if (offset >= size_) return 0;
        auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - offset));
        return ReadFully(fd_, offset, buffer.first(want), done);
    }

    int ReadUncached(std::uint64_t offset, std::span<std::byte> buffer,
                     std::size_t& done) override {
        done = 0;
        if (offset >= size_) return 0;
        auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - offset));
        return direct_.ReadAt(offset, buffer.first(want), done);
    }

    // A file system without SEEK_DATA, or any other error, says "data here":
    // the caller then reads and finds out.
    std::uint64_t NextData(std::uint64_t offset) override {
        if (offset >= size_) return size_;
        const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
        if (data >= 0) return std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size_);
        return errno == ENXIO ? size_ : offset;
    }

    Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
        if (readOnly_) return Status::Error(EROFS);
        // An image never grows: a drive has the size it has.
        if (offset > size_ || data.size() > size_ - offset) return Status::Error(ENOSPC);
        if (Status shrunk = RefuseIfShrunk(); shrunk.Failed()) return shrunk;
        if (Status refused = RefuseWriteIntoRangeInUse(fd_, offset, data.size()); refused.Failed())
            return refused;
        return Status::Error(WriteFully(fd_, offset, data));
    }

    Status BeforeTableWrite(const PartitionChange& change) override {
        if (auto reason = LoopUseRefusal(fd_, change))
            return Status::Error(EBUSY, *reason +
                                            ", and the new table would remove or move it; "
                                            "nothing was written");
        return {};
    }

    int Flush() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }

    Status TellKernel(const PartitionChange&) override {
        return {};  // nobody else keeps a view of an image's partitions
    }

    int ListVolumes(std::vector<VolumeInfo>& out) override {
        std::unique_ptr<PartitionTable> table;
        if (Status read = ReadBackendTable(*this, table); read.Failed()) return read.code;
        out = ProbeTableVolumes(*this, *table);
        return 0;
    }

    int OpenVolume(const VolumeInfo& volume, std::unique_ptr<VolumeBackend>& out) override {
        return OpenImageVolume(path_, volume.offset, volume.length, volume.readOnly, out);
    }

    int MeasureVolume(const VolumeInfo& volume, VolumeSpace& out) override {
        ByteReader read = [this, &volume](std::uint64_t offset, std::span<std::byte> buffer) {
            if (offset > static_cast<std::uint64_t>(volume.length) ||
                buffer.size() > static_cast<std::uint64_t>(volume.length) - offset)
                return ENODATA;
            std::size_t done = 0;
            int rc = ReadAt(static_cast<std::uint64_t>(volume.offset) + offset, buffer, done);
            if (rc != 0) return rc;
            return done == buffer.size() ? 0 : ENODATA;
        };
        finder::VolumeUsage usage;
        int rc = finder::MeasureVolumeUsage(read, static_cast<std::uint64_t>(volume.length), usage);
        if (rc != 0) return rc;
        out.total = usage.totalBytes;
        out.free = usage.freeBytes;
        out.freeToCaller = usage.freeBytes;
        return 0;
    }

private:
    // Someone cut the file short since it was opened: a write past its new
    // end would grow it back with a hole where the data was, under a table
    // that points into it.
    Status RefuseIfShrunk() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return Status::Error(errno);
        const auto now = static_cast<std::uint64_t>(st.st_size);
        if (now >= size_) return {};
        return Status::Error(EIO, path_ + " shrank from " + std::to_string(size_) + " to " +
                                      std::to_string(now) +
                                      " bytes while it was open; it was not written to or grown "
                                      "back");
    }

    std::string path_;
    int fd_;
    std::uint64_t size_;
    bool readOnly_;
    DirectReads direct_{fd_};
};

}  // namespace

int OpenImageBackend(const std::string& path, DriveAccess access,
                     std::unique_ptr<DriveBackend>& out) {
    int fd = -1;
    std::uint64_t size = 0;
    bool readOnly = access == DriveAccess::ReadOnly;
    int rc = OpenFile(path, readOnly, fd, size);
    if (rc != 0) return rc;
    out = std::make_unique<ImageBackend>(path, fd, size, readOnly);
    return 0;
}

int OpenImageVolume(const std::string& path, std::int64_t offset, std::int64_t length,
                    bool readOnly, std::unique_ptr<VolumeBackend>& out) {
    int fd = -1;
    std::uint64_t size = 0;
    int rc = OpenFile(path, readOnly, fd, size);
    if (rc != 0) return rc;
    if (offset < 0 || length <= 0 || static_cast<std::uint64_t>(offset) > size ||
        static_cast<std::uint64_t>(length) > size - static_cast<std::uint64_t>(offset)) {
        ::close(fd);
        return ENXIO;
    }
    auto volume = std::make_unique<ImageVolume>(fd, offset, length, readOnly);
    // A volume locked by someone else cannot be opened, as on Windows.
    if ((rc = volume->Share()) != 0) return rc;
    out = std::move(volume);
    return 0;
}

}  // namespace mosswick
