// Reads that go past the page cache (O_DIRECT), for the finder.
//
// The page cache reads and fails in pages of 4 KiB and more, and reads
// ahead: through it, one bad 512-byte sector makes its neighbours
// unreadable too. Read directly, a request fails only when one of the
// drive's own sectors in it cannot be read, and a large read lands in the
// caller's buffer with no copy on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace mosswick {

class DirectReads {
public:
    // `fd` stays the caller's and must stay open while this lives; a second
    // descriptor of the same file or device is opened with O_DIRECT at the
    // first read (through /proc/self/fd, so that it is the file `fd` is,
    // whatever its name now leads to).
    explicit DirectReads(int fd) : fd_(fd) {}
    ~DirectReads();
    DirectReads(const DirectReads&) = delete;
    DirectReads& operator=(const DirectReads&) = delete;

    // False when the file or device cannot be read directly (a file system
    // without O_DIRECT, no /proc): the caller reads through the cache.
    bool Available();

    // Reads up to buffer.size() bytes at `offset` as ReadFully does (`done`
    // short only at the end). Requests that are not aligned as the device
    // needs (offset, size, the buffer's address) go through an aligned
    // buffer of its own; a failure then covers the aligned unit, which on
    // a block device is its logical sector. 0 or an errno value.
    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done);

    // The unit offsets and sizes are aligned to (the logical sector of a
    // block device); 0 before the first read or when unavailable.
    std::uint32_t OffsetAlign() const { return offsetAlign_; }

private:
    struct FreeAligned {
        void operator()(std::byte* p) const;
    };
    bool Open();
    int ReadBounced(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done);

    int fd_;
    int directFd_ = -1;
    bool tried_ = false;
    std::uint32_t offsetAlign_ = 0;
    std::uint32_t memoryAlign_ = 0;
    std::unique_ptr<std::byte[], FreeAligned> bounce_;
    std::size_t bounceBytes_ = 0;
};

}  // namespace mosswick
