/*
 * Reads a byte range of a drive in chunks for the finder, either on the caller's thread or, with
 * read-ahead, on a worker that fills slots ahead of the caller. Each chunk skips the holes the
 * reader reports. A chunk whose whole read fails is read again in steps, and a failing step sector
 * by sector, so that unreadable parts become a list of failures while the rest is kept. A chunk's
 * end tells whether more chunks follow or whether the range finished, was cancelled or lost its
 * drive. All drive access goes through TakingTurns, so the worker and callers using Shared() never
 * read at the same time.
 */
#include "finder/chunk_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace mosswick::finder {

// These errors mean the device is gone rather than a sector being bad, so reading stops instead of
// working around them.
bool IsDriveLost(int error) { return error == ENODEV || error == ENXIO || error == ENOMEDIUM; }

namespace {

// Chunk buffers start on a page, as a read past the page cache needs.
constexpr std::size_t kBufferAlign = 4096;
constexpr std::size_t kUnit = 512;  // the finder's sector: offsets and sizes are multiples

void AddFailure(Chunk& chunk, std::uint64_t offset, std::uint64_t length, int error) {
    if (!chunk.failures.empty()) {
        ReadFailure& last = chunk.failures.back();
        // Adjacent failures with the same error are merged; for example, 512 bytes at 4096 and
        // then 512 at 4608 become one failure of 1024 bytes at 4096.
        if (last.offset + last.length == offset && last.error == error) {
            last.length += length;
            return;
        }
    }
    chunk.failures.push_back({offset, length, error});
}

// Ends `chunk` after its first `done` bytes.
void EndAfter(Chunk& chunk, std::span<const std::byte> buffer, std::size_t done, Chunk::End end) {
    chunk.length = done;
    chunk.data = buffer.first(done);
    chunk.end = end;
}

}  // namespace

void ChunkReader::FreeAligned::operator()(std::byte* p) const { std::free(p); }

int ChunkReader::TakingTurns::ReadAt(std::uint64_t offset, std::span<std::byte> buffer,
                                     std::size_t& done) {
    const std::lock_guard<std::mutex> turn(turn_);
    int error = 0;
    // A read interrupted by a signal is tried again, with `done` reset so that a count from the
    // interrupted attempt is not kept.
    do {
        done = 0;
        error = inner_.ReadAt(offset, buffer, done);
    } while (error == EINTR);
    return error;
}

std::uint64_t ChunkReader::TakingTurns::NextData(std::uint64_t offset) {
    const std::lock_guard<std::mutex> turn(turn_);
    return inner_.NextData(offset);
}

std::uint64_t ChunkReader::TakingTurns::Size() const {
    const std::lock_guard<std::mutex> turn(turn_);
    return inner_.Size();
}

ChunkReader::ChunkReader(SectorReader& reader, std::uint64_t start, std::uint64_t end,
                         const ChunkReadOptions& options)
    : shared_(reader, turn_),
      end_(std::max(start, end)),
      start_(start),
      chunkBytes_(std::max<std::size_t>(options.chunkBytes / kUnit, 1) * kUnit),
      sectorSize_(std::max<std::uint32_t>(options.sectorSize, kUnit)),
      cancel_(options.cancel),
      at_(start) {
    // The buffer is rounded up to the alignment, as aligned_alloc expects a size that is a
    // multiple of it; for example, 99840 becomes 102400.
    const std::size_t bytes = (chunkBytes_ + kBufferAlign - 1) / kBufferAlign * kBufferAlign;
    // There is one slot for the chunk handed out, plus readAhead slots the worker can fill
    // meanwhile.
    slots_.resize(options.readAhead + 1);
    for (Slot& slot : slots_) {
        slot.buffer.reset(static_cast<std::byte*>(std::aligned_alloc(kBufferAlign, bytes)));
        if (!slot.buffer) std::abort();
    }
    // Without read-ahead no thread is started, and Next fills the single slot itself.
    if (options.readAhead == 0) return;
    for (Slot& slot : slots_) free_.push_back(&slot);
    thread_ = std::thread([this] { ReadAhead(); });
}

ChunkReader::~ChunkReader() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(queueMutex_);
        // Setting the flag under the queue lock means the worker, waiting on the same condition,
        // cannot miss it.
        stopping_ = true;
    }
    queueChanged_.notify_all();
    thread_.join();
}

const Chunk& ChunkReader::Next() {
    if (!thread_.joinable()) {
        Slot& slot = slots_.front();
        // Once a chunk with a final end has been filled, every later call returns it again
        // unchanged.
        if (!filledLast_) Fill(slot);
        return slot.chunk;
    }
    std::unique_lock<std::mutex> lock(queueMutex_);
    if (handedOut_ != nullptr) {
        // A final chunk stays handed out and is returned again, since the worker stopped after
        // filling it.
        if (handedOut_->chunk.end != Chunk::End::More) return handedOut_->chunk;
        // The previous slot is freed only now, because the caller may use its data until it asks
        // for the next chunk.
        free_.push_back(handedOut_);
        handedOut_ = nullptr;
        queueChanged_.notify_all();
    }
    queueChanged_.wait(lock, [this] { return !filled_.empty(); });
    handedOut_ = filled_.front();
    filled_.pop_front();
    return handedOut_->chunk;
}

void ChunkReader::ReadAhead() {
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return stopping_ || !free_.empty(); });
            if (stopping_) return;
            slot = free_.back();
            free_.pop_back();
        }
        Fill(*slot);
        {
            const std::lock_guard<std::mutex> lock(queueMutex_);
            filled_.push_back(slot);
        }
        queueChanged_.notify_all();
        // The worker stops after a chunk that ends the range, so nothing is read past it.
        if (slot->chunk.end != Chunk::End::More) return;
    }
}

bool ChunkReader::Cancelled() const { return cancel_ != nullptr && cancel_->load(); }

int ChunkReader::Read(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) {
    return shared_.ReadAt(offset, buffer, done);
}

void ChunkReader::Fill(Slot& slot) {
    Chunk& chunk = slot.chunk;
    chunk.end = Chunk::End::More;
    chunk.length = 0;
    chunk.data = {};
    chunk.failures.clear();
    chunk.driveLost = {};
    // Holes cannot hold a magic: the next chunk starts where data may be.
    while (at_ < end_) {
        const std::uint64_t data = shared_.NextData(at_);
        // If NextData reports nothing beyond `at_`, then `at_` is already in data.
        if (data <= at_) break;
        // A skip is rounded down to a unit counted from start_, keeping chunk offsets
        // unit-aligned. For example, with start_ at 0 and data at 5000, the chunk starts at 4608.
        // Data at or past the end ends the range.
        const std::uint64_t skipTo = data >= end_ ? end_ : start_ + (data - start_) / kUnit * kUnit;
        if (skipTo <= at_) break;
        at_ = skipTo;
    }
    chunk.offset = at_;
    filledLast_ = true;
    if (at_ >= end_) {
        chunk.end = Chunk::End::Finished;
        return;
    }
    if (Cancelled()) {
        chunk.end = Chunk::End::Cancelled;
        return;
    }
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_, end_ - at_));
    const std::span<std::byte> buffer(slot.buffer.get(), size);
    std::size_t done = 0;
    const int error = Read(at_, buffer, done);
    if (error == 0) {
        // Only whole units are kept; a read that ends partway through a unit drops that tail.
        const std::size_t whole = done / kUnit * kUnit;
        EndAfter(chunk, buffer, whole, Chunk::End::More);
        // The rest of the range is recorded as one EIO failure, and the chunk is made to reach
        // end_, so `at_` moves to end_ and reading finishes.
        if (whole < size) {  // the drive is shorter than it said
            AddFailure(chunk, at_ + whole, end_ - (at_ + whole), EIO);
            chunk.length = end_ - at_;
            chunk.end = Chunk::End::Finished;
        }
    } else if (IsDriveLost(error)) {
        chunk.end = Chunk::End::DriveLost;
        chunk.driveLost = {at_, size, error};
    } else {
        // Any other error leads to the chunk being read again piece by piece.
        ReadInSteps(slot, size);
    }
    at_ += chunk.length;
    // A chunk that reaches the end is marked Finished here, so Next will not ask for another.
    if (chunk.end == Chunk::End::More && at_ >= end_) chunk.end = Chunk::End::Finished;
    filledLast_ = chunk.end != Chunk::End::More;
}

// A bad area: what can be read around it is read, in steps, and a step that
// fails sector by sector.
void ChunkReader::ReadInSteps(Slot& slot, std::size_t size) {
    Chunk& chunk = slot.chunk;
    const std::span<std::byte> buffer(slot.buffer.get(), size);
    // Steps are at least one drive sector long.
    const std::size_t step = std::max<std::size_t>(kRetryStepBytes, sectorSize_);
    for (std::size_t from = 0; from < size; from += step) {
        if (Cancelled()) return EndAfter(chunk, buffer, from, Chunk::End::Cancelled);
        const std::size_t length = std::min(step, size - from);
        std::size_t done = 0;
        const int error = Read(at_ + from, buffer.subspan(from, length), done);
        if (IsDriveLost(error)) {
            EndAfter(chunk, buffer, from, Chunk::End::DriveLost);
            chunk.driveLost = {at_ + from, length, error};
            return;
        }
        // A step that fails or comes back short is read again sector by sector; only a cancel or a
        // lost drive in there ends the chunk early.
        if ((error != 0 || done < length) && !ReadSectors(slot, from, length)) return;
    }
    EndAfter(chunk, buffer, size, Chunk::End::More);
}

bool ChunkReader::ReadSectors(Slot& slot, std::size_t from, std::size_t size) {
    Chunk& chunk = slot.chunk;
    // The span reaches this step's end, so EndAfter can cut the chunk at any sector inside it.
    const std::span<std::byte> buffer(slot.buffer.get(), from + size);
    for (std::size_t at = from; at < from + size; at += sectorSize_) {
        if (Cancelled()) {
            EndAfter(chunk, buffer, at, Chunk::End::Cancelled);
            return false;
        }
        const std::size_t length = std::min<std::size_t>(sectorSize_, from + size - at);
        std::size_t done = 0;
        const int error = Read(at_ + at, buffer.subspan(at, length), done);
        if (IsDriveLost(error)) {
            EndAfter(chunk, buffer, at, Chunk::End::DriveLost);
            chunk.driveLost = {at_ + at, length, error};
            return false;
        }
        // A short read without an error is recorded as EIO; those bytes stay in the chunk's data
        // but are marked unreadable.
        if (error != 0 || done < length) AddFailure(chunk, at_ + at, length, error ? error : EIO);
    }
    return true;
}

}  // namespace mosswick::finder
