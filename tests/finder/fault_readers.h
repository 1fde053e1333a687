// Readers that fail on demand, over a real one: what a real image cannot do.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "finder/sector_reader.h"

namespace mosswick::finder::testing {

// Fails every read that touches [badStart, badEnd) with `error`; from
// `lostFrom` on, every read fails with ENODEV, as a drive pulled out.
class FaultyReader : public SectorReader {
public:
    explicit FaultyReader(SectorReader& inner) : inner_(inner) {}

    std::uint64_t badStart = 0, badEnd = 0;
    int error = EIO;
    std::uint64_t lostFrom = UINT64_MAX;
    std::function<void()> onRead;  // before every read
    int reads = 0;

    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        ++reads;
        if (onRead) onRead();
        if (offset + buffer.size() > lostFrom) return ENODEV;
        if (offset < badEnd && offset + buffer.size() > badStart) return error;
        return inner_.ReadAt(offset, buffer, done);
    }
    std::uint64_t NextData(std::uint64_t offset) override { return inner_.NextData(offset); }
    std::uint64_t Size() const override { return inner_.Size(); }

private:
    SectorReader& inner_;
};

// The inner reader's bytes with some of them changed: a damaged volume
// without copying its image.
class PatchedReader : public SectorReader {
public:
    explicit PatchedReader(SectorReader& inner) : inner_(inner) {}

    void Patch(std::uint64_t offset, std::vector<std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) patches_[offset + i] = bytes[i];
    }

    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        const int error = inner_.ReadAt(offset, buffer, done);
        for (auto at = patches_.lower_bound(offset);
             at != patches_.end() && at->first < offset + done; ++at)
            buffer[at->first - offset] = std::byte{at->second};
        return error;
    }
    std::uint64_t NextData(std::uint64_t offset) override {
        const std::uint64_t data = inner_.NextData(offset);
        auto patch = patches_.lower_bound(offset);
        return patch != patches_.end() && patch->first < data ? patch->first : data;
    }
    std::uint64_t Size() const override { return inner_.Size(); }

private:
    SectorReader& inner_;
    std::map<std::uint64_t, std::uint8_t> patches_;
};

}  // namespace mosswick::finder::testing
