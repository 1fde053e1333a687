#include "platform/direct_reads.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fd_io.h"

namespace mosswick {
namespace {

// Buffers handed to the kernel for a direct read start on a page: every
// device and file system takes that.
constexpr std::size_t kMemoryAlign = 4096;
// The aligned buffer of a request that is not aligned itself grows to this
// at most; larger requests go through it in pieces.
constexpr std::size_t kMaxBounce = 1 << 20;

std::uint64_t Floor(std::uint64_t value, std::uint64_t unit) { return value / unit * unit; }

}  // namespace

void DirectReads::FreeAligned::operator()(std::byte* p) const { std::free(p); }

DirectReads::~DirectReads() {
    if (directFd_ >= 0) ::close(directFd_);
}

bool DirectReads::Available() { return Open(); }

bool DirectReads::Open() {
    if (tried_) return directFd_ >= 0;
    tried_ = true;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
    directFd_ = ::open(path, O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (directFd_ < 0) return false;
    struct stat st {};
    int sector = 0;
    if (::fstat(directFd_, &st) == 0 && S_ISBLK(st.st_mode) &&
        ::ioctl(directFd_, BLKSSZGET, &sector) == 0 && sector > 0)
        offsetAlign_ = static_cast<std::uint32_t>(sector);
    else
        offsetAlign_ = 512;  // a file: its file system's device's sector, most often
    return true;
}

int DirectReads::ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) {
    done = 0;
    if (!Open()) return ReadFully(fd_, offset, buffer, done);
    const bool aligned = offset % offsetAlign_ == 0 && buffer.size() % offsetAlign_ == 0 &&
                         reinterpret_cast<std::uintptr_t>(buffer.data()) % kMemoryAlign == 0;
    int rc =
        aligned ? ReadFully(directFd_, offset, buffer, done) : ReadBounced(offset, buffer, done);
    if (rc == EINVAL && offsetAlign_ < kMemoryAlign) {
        // A file system that wants its own block: align to that and try again.
        offsetAlign_ = static_cast<std::uint32_t>(kMemoryAlign);
        rc = ReadBounced(offset, buffer, done);
    }
    if (rc == EINVAL) {
        // Direct reads refused after all: the cache it is, from now on.
        ::close(directFd_);
        directFd_ = -1;
        offsetAlign_ = 0;
        return ReadFully(fd_, offset, buffer, done);
    }
    return rc;
}

int DirectReads::ReadBounced(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) {
    done = 0;
    const std::uint64_t unit = offsetAlign_;
    const std::uint64_t end = offset + buffer.size();
    std::uint64_t at = Floor(offset, unit);
    while (at < end) {
        const std::uint64_t pieceEnd =
            std::min<std::uint64_t>(Floor(at + kMaxBounce, unit), (end + unit - 1) / unit * unit);
        const auto piece = static_cast<std::size_t>(pieceEnd - at);
        if (bounceBytes_ < piece) {
            void* memory = nullptr;
            if (::posix_memalign(&memory, kMemoryAlign, piece) != 0) return ENOMEM;
            bounce_.reset(static_cast<std::byte*>(memory));
            bounceBytes_ = piece;
        }
        std::size_t got = 0;
        const int rc = ReadFully(directFd_, at, std::span(bounce_.get(), piece), got);
        const std::uint64_t from = std::max(at, offset);
        const std::uint64_t to = std::min<std::uint64_t>(at + got, end);
        if (to > from) {
            std::memcpy(buffer.data() + (from - offset), bounce_.get() + (from - at), to - from);
            done = static_cast<std::size_t>(to - offset);
        }
        if (rc != 0) return rc;
        if (got < piece) break;  // the end of the file or device
        at = pieceEnd;
    }
    return 0;
}

}  // namespace mosswick
