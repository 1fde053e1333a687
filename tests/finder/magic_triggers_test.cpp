// The search's first test of a sector: every prober's magic and a table
// sector's signature make the sector be looked at; a sector showing none
// of their first bytes is passed by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "finder/magic_triggers.h"
#include "finder/prober.h"

namespace mosswick::finder {
namespace {

constexpr std::size_t kSectors = 8;

TEST(MagicTriggers, EveryMagicIsShownWhereItLiesAndNothingElseIs) {
    const MagicTriggers triggers(FsProbers());
    std::vector<std::byte> bytes(kSectors * kScanSector);
    // Zeros: no magic starts with 0.
    EXPECT_EQ(triggers.NextShown(bytes, 0), bytes.size());

    struct Place {
        std::size_t offset;
        std::byte value;
    };
    std::vector<Place> places{{510, std::byte{0x55}}};
    for (const FsProber* prober : FsProbers())
        for (const Magic& magic : prober->magics)
            places.push_back({magic.InSector(), std::byte(magic.bytes[0])});
    for (const Place& place : places) {
        SCOPED_TRACE(place.offset);
        // In the fifth sector only: the sectors before it are passed by,
        // and the search goes on after it to the end.
        std::fill(bytes.begin(), bytes.end(), std::byte{0});
        bytes[4 * kScanSector + place.offset] = place.value;
        EXPECT_EQ(triggers.NextShown(bytes, 0), 4 * kScanSector);
        EXPECT_EQ(triggers.NextShown(bytes, 4 * kScanSector), 4 * kScanSector);
        EXPECT_EQ(triggers.NextShown(bytes, 5 * kScanSector), bytes.size());
        // The same byte one place on shows nothing (unless another magic
        // starts with it there).
        bytes[4 * kScanSector + place.offset] = std::byte{0};
        const std::size_t beside = (place.offset + 1) % kScanSector;
        bytes[4 * kScanSector + beside] = place.value;
        bool another = false;
        for (const Place& other : places)
            another = another || (other.offset == beside && other.value == place.value);
        EXPECT_EQ(triggers.NextShown(bytes, 0), another ? 4 * kScanSector : bytes.size());
    }
    // A part of a sector at the end is never handed out.
    std::fill(bytes.begin(), bytes.end(), std::byte{0x55});
    EXPECT_EQ(triggers.NextShown(std::span(bytes).first(kScanSector + 100), kScanSector),
              kScanSector);
}

}  // namespace
}  // namespace mosswick::finder
