// A range of a drive read in large sequential chunks, ahead of the one who
// checks them: what the search of a gap and the look-up of a backup share.
//
// The reads run on a thread of their own, a few chunks ahead, so that the
// drive is never idle while a chunk is checked. A hole of an image is
// passed by unread. A chunk that fails is read again in steps, and a step
// that fails sector by sector at the drive's logical sector size, so that a
// bad area is told to the sector and one bad sector hides only itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "finder/sector_reader.h"

namespace mosswick::finder {

inline constexpr std::size_t kDefaultChunkBytes = 4 << 20;
// Chunks read ahead of the checking.
inline constexpr std::size_t kDefaultReadAhead = 2;
// After a chunk fails, it is read again in steps of this size (or the
// drive's sector, when larger), and a step that fails sector by sector.
inline constexpr std::size_t kRetryStepBytes = 64 << 10;

// Bytes [offset, offset + length) could not be read: errno `error`.
struct ReadFailure {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    int error = 0;
};

// The errors that say the drive is gone rather than a sector bad: ENODEV,
// ENXIO and ENOMEDIUM. A platform reader that sees EIO from a drive that has
// vanished (its size dropped to 0, its node removed) reports ENODEV.
bool IsDriveLost(int error);

struct ChunkReadOptions {
    std::size_t chunkBytes = kDefaultChunkBytes;  // a multiple of 512
    std::uint32_t sectorSize = 512;               // the drive's: the unit of a bad area
    // Chunks read ahead of the checking, on a thread of their own; with 0
    // each chunk is read when it is asked for, on the asking thread.
    std::size_t readAhead = kDefaultReadAhead;
    const std::atomic<bool>* cancel = nullptr;  // looked at before every read
};

// One piece of the range, in order. [offset, offset + length) is done with:
// its first data.size() bytes are in `data`, readable but where `failures`
// (in order, to the sector) say; the rest of it, if any, is a failure too
// (a drive shorter than it said).
struct Chunk {
    enum class End { More, Finished, Cancelled, DriveLost };
    End end = End::More;  // what comes after this chunk
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::span<const std::byte> data;
    std::vector<ReadFailure> failures;
    ReadFailure driveLost;  // where the drive went, when `end` is DriveLost
};

class ChunkReader {
public:
    // Reads [start, end) of `reader`; `end` is at most reader.Size().
    ChunkReader(SectorReader& reader, std::uint64_t start, std::uint64_t end,
                const ChunkReadOptions& options = {});
    // Stops the reads; one under way is waited for.
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The next chunk; the one handed out before is given back. After a
    // chunk whose `end` is not More, it is that one again.
    const Chunk& Next();

    // The reader for the checker's own reads (a prober's): they take turns
    // with the reads ahead, so the drive is read by one thread at a time.
    SectorReader& Shared() { return shared_; }

private:
    class TakingTurns : public SectorReader {
    public:
        TakingTurns(SectorReader& inner, std::mutex& turn) : inner_(inner), turn_(turn) {}
        int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override;
        std::uint64_t NextData(std::uint64_t offset) override;
        std::uint64_t Size() const override;

    private:
        SectorReader& inner_;
        std::mutex& turn_;
    };
    struct FreeAligned {
        void operator()(std::byte* p) const;
    };
    struct Slot {
        std::unique_ptr<std::byte[], FreeAligned> buffer;
        Chunk chunk;
    };

    bool Cancelled() const;
    int Read(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done);
    void Fill(Slot& slot);
    void ReadInSteps(Slot& slot, std::size_t size);
    bool ReadSectors(Slot& slot, std::size_t from, std::size_t size);
    void ReadAhead();

    std::mutex turn_;
    TakingTurns shared_;
    const std::uint64_t end_;
    const std::uint64_t start_;
    const std::size_t chunkBytes_;
    const std::uint32_t sectorSize_;
    const std::atomic<bool>* const cancel_;
    std::uint64_t at_;  // the next chunk's offset, the filler's own
    bool filledLast_ = false;

    std::vector<Slot> slots_;
    // With read-ahead: slots filled and waiting, in order; slots free.
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Slot*> filled_;
    std::vector<Slot*> free_;
    bool stopping_ = false;
    Slot* handedOut_ = nullptr;
    std::thread thread_;
};

}  // namespace mosswick::finder
