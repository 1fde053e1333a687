// Each placement of a restored volume on its own, over layout records set
// directly: the entries it writes, the room it claims and its refusals; and
// how ApplyRestore chooses among them.
#include "recovery/placements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recovery/recovery_texts.h"
#include "recovery/restore_plan.h"

namespace mosswick {
namespace {

constexpr std::int64_t MiB = 1LL << 20;
constexpr std::int64_t GiB = 1LL << 30;
constexpr std::int64_t TiB = 1024 * GiB;
// 0xFFFFFFFF sectors of 512 bytes, 2 TiB less one sector. A new container on a larger device ends
// here instead of at the device's end, as ToWhereAnMbrStopsAddressing expects.
constexpr std::int64_t kMbrEnd = 0xFFFFFFFFLL * 512;

// Containers, as IsContainerType judges them, get partition number 0 and are not recognised, while
// every other type takes `number` and is recognised. RewritePartition stays 0, so any entry a
// placement writes can be told apart from the ones the test set.
PARTITION_INFORMATION Entry(std::int64_t start, std::int64_t length, std::uint8_t type,
                            std::uint32_t number = 1) {
    PARTITION_INFORMATION e{};
    e.StartingOffset = start;
    e.PartitionLength = length;
    e.PartitionType = type;
    e.PartitionNumber = IsContainerType(type) ? 0 : number;
    e.RecognizedPartition = !IsContainerType(type);
    return e;
}

struct Layout {
    std::uint32_t count = 4;
    std::vector<std::pair<int, PARTITION_INFORMATION>> entries;

    // Slots not in `entries` stay all zero. PartitionCount is set apart from them, so a record can
    // claim a whole EBR group (slots 4..7) while filling only one of its slots.
    DRIVE_LAYOUT_INFORMATION Record() const {
        DRIVE_LAYOUT_INFORMATION record{};
        record.PartitionCount = count;
        for (const auto& [slot, e] : entries) record.PartitionEntry[slot] = e;
        return record;
    }
};

// The primary and logical types and hidden-sector counts all differ, so the test can tell which
// pair a placement used. Slots 0..3 must carry the primary pair, and any later slot the logical
// one.
FoundVolume Volume(std::int64_t offset, std::int64_t length) {
    FoundVolume v;
    v.offset = offset;
    v.length = length;
    v.primaryType = 0x0C;
    v.logicalType = 0x0B;
    v.primaryHidden = 1111;
    v.logicalHidden = 2222;
    return v;
}

// Geometry and device size are set equal, so no case here turns on cylinder rounding.
DriveSizes Sizes(std::int64_t device) {
    DriveSizes sizes;
    sizes.deviceBytes = static_cast<std::uint64_t>(device);
    sizes.geometryBytes = sizes.deviceBytes;
    return sizes;
}

// An entry as expected: where it lies, its type, and that it is written.
struct Expect {
    int slot;
    std::int64_t start;
    std::int64_t length;
    std::uint8_t type;
};

// Used only to describe an entry in failure messages.
std::string Show(const PARTITION_INFORMATION& e) {
    return std::to_string(e.StartingOffset) + "+" + std::to_string(e.PartitionLength) + " type " +
           std::to_string(e.PartitionType) + (e.RewritePartition ? " written" : " kept");
}

// A placement case: the record, what is called, and the result.
struct PlaceCase {
    const char* name;
    Layout layout;
    std::int64_t device;
    FoundVolume volume;
    // The placement under test, already bound to its slot, entry or plan; the test hands it only
    // the Placing.
    std::function<Placed(const Placing&)> place;
    const char* refusal;          // nullptr: placed
    int volumeEntry;              // where the volume goes
    std::vector<Expect> written;  // besides the volume's own entry
    std::vector<int> cleared;     // written as all zero
    std::uint32_t count;          // PartitionCount afterwards
    bool grew;                    // the container grew
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// A case that is refused with `text`.
PlaceCase Refused(const char* name, Layout layout, std::int64_t device, FoundVolume volume,
                  std::function<Placed(const Placing&)> place, const char* text) {
    // For a refusal the test returns before reading the placed fields, so kNoEntry, the empty
    // lists, 0 and false are only fillers.
    return {name, std::move(layout), device, volume, std::move(place), text, kNoEntry, {}, {}, 0,
            false};
}

class Placements : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placements, WriteTheirEntriesOrRefuseAndWriteNothing) {
    const PlaceCase& c = GetParam();
    // `before` is kept apart from the copy the placement edits, so a refusal can be checked to
    // leave the record byte for byte as built.
    const DRIVE_LAYOUT_INFORMATION before = c.layout.Record();
    DRIVE_LAYOUT_INFORMATION layout = before;
    const DriveSizes sizes = Sizes(c.device);
    // Partition number 7 is passed so the volume's entry can be checked to carry exactly that
    // number rather than anything the record held.
    const Placed placed = c.place(Placing{layout, c.volume, sizes, 7});

    if (c.refusal) {
        EXPECT_STREQ(placed.refusal, c.refusal);
        EXPECT_EQ(std::memcmp(&layout, &before, sizeof layout), 0)
            << "a refusal changed the record";
        return;
    }
    // ASSERT rather than EXPECT: without a placement the volume entry index below would point
    // nowhere meaningful.
    ASSERT_TRUE(placed.Ok()) << placed.refusal;
    EXPECT_EQ(placed.volumeEntry, c.volumeEntry);
    EXPECT_EQ(placed.grewContainer, c.grew);
    EXPECT_EQ(layout.PartitionCount, c.count);

    // Slots the case accounts for; every slot left unnamed must come out exactly as it went in.
    std::vector<bool> named(kLayoutEntries, false);
    const PARTITION_INFORMATION& v = layout.PartitionEntry[c.volumeEntry];
    // Slots 0..3 are the MBR's own; every later index lies in some EBR group, whose entry takes
    // the volume's logical type and hidden sectors.
    const bool primary = c.volumeEntry < 4;
    EXPECT_EQ(v.StartingOffset, c.volume.offset);
    EXPECT_EQ(v.PartitionLength, c.volume.length);
    EXPECT_EQ(v.PartitionType, primary ? c.volume.primaryType : c.volume.logicalType);
    EXPECT_EQ(v.HiddenSectors, primary ? c.volume.primaryHidden : c.volume.logicalHidden);
    EXPECT_EQ(v.PartitionNumber, 7u);
    EXPECT_TRUE(v.RewritePartition);
    named[std::size_t(c.volumeEntry)] = true;
    for (const Expect& w : c.written) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[w.slot];
        EXPECT_EQ(e.StartingOffset, w.start) << "slot " << w.slot << ": " << Show(e);
        EXPECT_EQ(e.PartitionLength, w.length) << "slot " << w.slot << ": " << Show(e);
        EXPECT_EQ(e.PartitionType, w.type) << "slot " << w.slot;
        EXPECT_TRUE(e.RewritePartition) << "slot " << w.slot;
        named[std::size_t(w.slot)] = true;
    }
    for (int slot : c.cleared) {
        // A copy, so the write flag can be dropped before comparing the rest with an all-zero
        // entry. A cleared slot must be marked for writing yet hold nothing else.
        PARTITION_INFORMATION e = layout.PartitionEntry[slot];
        EXPECT_TRUE(e.RewritePartition) << "slot " << slot;
        e.RewritePartition = 0;
        const PARTITION_INFORMATION zero{};
        EXPECT_EQ(std::memcmp(&e, &zero, sizeof e), 0) << "slot " << slot << ": " << Show(e);
        named[std::size_t(slot)] = true;
    }
    // Unlike the cleared slots, untouched ones are compared whole, write flag included, so a
    // placement that merely re-marks an unchanged entry fails here.
    for (int i = 0; i < kLayoutEntries; ++i) {
        if (named[std::size_t(i)]) continue;
        EXPECT_EQ(std::memcmp(&layout.PartitionEntry[i], &before.PartitionEntry[i],
                              sizeof(PARTITION_INFORMATION)),
                  0)
            << "slot " << i << " changed: " << Show(layout.PartitionEntry[i]);
    }
}

std::function<Placed(const Placing&)> Primary(int slot) {
    return [slot](const Placing& p) { return PlacePrimary(p, slot); };
}
std::function<Placed(const Placing&)> Replacing(int entry) {
    return [entry](const Placing& p) { return PlaceReplacing(p, entry); };
}
// The new container goes into `slot`, 3 unless a case needs another free one, and `scanBase` is
// the gap's first byte, where the container starts.
std::function<Placed(const Placing&)> NewContainer(std::int64_t scanBase, int slot = 3) {
    return [scanBase, slot](const Placing& p) { return PlaceInNewContainer(p, slot, scanBase); };
}
// Builds a plan by hand from four values. They are the placement, the logical entry ahead of the
// gap in `before`, the link slot right after it in that entry's EBR group (4 gives 5), and the
// gap's start as scanBase.
std::function<Placed(const Placing&)> Behind(Placement placement, int before,
                                             std::int64_t scanBase) {
    return [=](const Placing& p) {
        RestorePlan plan;
        plan.placement = placement;
        plan.gap.before = before;
        plan.slot = before + 1;
        plan.scanBase = scanBase;
        return PlaceBehindLogical(p, plan);
    };
}
std::function<Placed(const Placing&)> FirstLogical(Placement placement) {
    return [placement](const Placing& p) { return PlaceFirstLogical(p, placement); };
}

// The gap runs from 10 GiB to 20 GiB, slots 2 and 3 are free, and the last partition ends at 30
// GiB.
const Layout kTwoPrimaries{
    4, {{0, Entry(MiB, 10 * GiB - MiB, 0x07)}, {1, Entry(20 * GiB, 10 * GiB, 0x07, 2)}}};
// Partitions lie back to back up to 30 GiB, and only slot 3 is free.
const Layout kThreePrimaries{4,
                             {{0, Entry(MiB, 10 * GiB - MiB, 0x07)},
                              {1, Entry(10 * GiB, 10 * GiB, 0x07, 2)},
                              {2, Entry(20 * GiB, 10 * GiB, 0x07, 3)}}};
// A primary and a container in slot 1 whose first EBR holds a logical
// partition up to 2 GiB.
Layout OneLogical(std::int64_t containerEnd) {
    // PartitionCount 8 covers the four MBR slots and one EBR group, slots 4..7. The logical
    // partition in slot 4 ends at 2 GiB.
    return {8,
            {{0, Entry(MiB, GiB - MiB, 0x07)},
             {1, Entry(GiB, containerEnd - GiB, 0x0F)},
             {4, Entry(GiB + MiB, GiB - MiB, 0x07, 2)}}};
}
// The same with a second logical partition behind a link at 10 GiB.
const Layout kTwoLogicals{12,
                          {{0, Entry(MiB, GiB - MiB, 0x07)},
                           {1, Entry(GiB, 99 * GiB, 0x0F)},
                           {4, Entry(GiB + MiB, GiB - MiB, 0x07, 2)},
                           {5, Entry(10 * GiB, 10 * GiB, 0x05)},
                           {8, Entry(10 * GiB + MiB, 10 * GiB - MiB, 0x0C, 3)}}};
// A container whose only logical partition was deleted.
Layout EmptyContainer(std::int64_t length) {
    // Type 0x05 with no logical entry and PartitionCount 4; the container starts at 10 GiB, right
    // behind slot 0, and runs for `length`.
    return {4, {{0, Entry(MiB, 10 * GiB - MiB, 0x07)}, {1, Entry(10 * GiB, length, 0x05)}}};
}

// Against kTwoPrimaries the gap is 10..20 GiB, and 10+5 GiB fits it. 5..10 GiB overlaps slot 0,
// which ends at 10 GiB. 30..35 GiB starts exactly where slot 1 ends, so an end does not count as
// overlap and it is placed. A volume at offset 0 covers the MBR's own sector, and one at 30 GiB
// lies inside OneLogical(40 GiB)'s container (1..40 GiB); both are refused with the general
// kOverlap.
const PlaceCase kPrimary[] = {
    {"IntoAFreeSlot",
     kTwoPrimaries,
     100 * GiB,
     Volume(10 * GiB, 5 * GiB),
     Primary(2),
     nullptr,
     2,
     {},
     {},
     4,
     false},
    Refused("OverlappingAPartition", kTwoPrimaries, 100 * GiB, Volume(5 * GiB, 5 * GiB), Primary(2),
            texts::kOverlapsPartition),
    Refused("OverSectorZero", Layout{4, {}}, 100 * GiB, Volume(0, GiB), Primary(0),
            texts::kOverlap),
    Refused("IntoTheExtendedContainer", OneLogical(40 * GiB), 100 * GiB, Volume(30 * GiB, GiB),
            Primary(2), texts::kOverlap),
    {"JustBehindAPartition",
     kTwoPrimaries,
     100 * GiB,
     Volume(30 * GiB, 5 * GiB),
     Primary(2),
     nullptr,
     2,
     {},
     {},
     4,
     false},
};
// Each case is reported under its own name.
INSTANTIATE_TEST_SUITE_P(Primary, Placements, ::testing::ValuesIn(kPrimary),
                         [](const auto& row) { return std::string(row.param.name); });

// A volume under a newer partition that holds nothing takes its slot: a
// primary's, or a logical partition's behind that group's EBR, whose link
// grows to cover it.
const PlaceCase kReplacing[] = {
    {"APrimarysSlot",
     kTwoPrimaries,
     100 * GiB,
     Volume(20 * GiB, 15 * GiB),
     Replacing(1),
     nullptr,
     1,
     {},
     {},
     4,
     false},
    Refused("OverlappingAnotherPartitionToo", kTwoPrimaries, 100 * GiB, Volume(5 * GiB, 20 * GiB),
            Replacing(1), texts::kOverlapsPartition),
    {"ALogicalPartitionsSlot",
     kTwoLogicals,
     100 * GiB,
     Volume(10 * GiB + MiB, 15 * GiB),
     Replacing(8),
     nullptr,
     8,
     {{5, 10 * GiB, 15 * GiB + MiB, 0x05}},
     {},
     12,
     false},
    Refused("OverTheGroupsExtendedBootRecord", kTwoLogicals, 100 * GiB, Volume(10 * GiB, 15 * GiB),
            Replacing(8), texts::kNoRoomForEbr),
    Refused("AContainer", kTwoLogicals, 100 * GiB, Volume(GiB, GiB), Replacing(1),
            texts::kGapUnknown),
};
// In kTwoLogicals slot 5 links to the EBR at 10 GiB, and slot 8 holds that group's logical
// partition. A volume at 10 GiB + 1 MiB takes slot 8, and the link keeps its start but grows to 15
// GiB + 1 MiB: the EBR's MiB plus the volume. Moved back to 10 GiB, the same volume would cover
// that EBR. Slot 1, the container itself, is refused as an unknown gap.
INSTANTIATE_TEST_SUITE_P(Replacing, Placements, ::testing::ValuesIn(kReplacing),
                         [](const auto& row) { return std::string(row.param.name); });

// With kThreePrimaries ending at 30 GiB, the container takes slot 3 from the gap's start. It runs
// to the device's end (70 GiB on 100 GiB) or to kMbrEnd on 3 TiB. The volume, 1 MiB in, takes slot
// 4, the first of a new EBR group whose other three slots are cleared, raising PartitionCount to
// 8. When the volume runs past kMbrEnd, as 2 GiB from 2 TiB − 1 GiB + 1 MiB does, the container
// still reaches the volume's end: 2 GiB + 1 MiB from its base.
const PlaceCase kNewContainer[] = {
    {"ToTheDevicesEnd",
     kThreePrimaries,
     100 * GiB,
     Volume(30 * GiB + MiB, 5 * GiB),
     NewContainer(30 * GiB),
     nullptr,
     4,
     {{3, 30 * GiB, 70 * GiB, 0x0F}},
     {5, 6, 7},
     8,
     false},
    {"ToWhereAnMbrStopsAddressing",
     kThreePrimaries,
     3 * TiB,
     Volume(30 * GiB + MiB, 5 * GiB),
     NewContainer(30 * GiB),
     nullptr,
     4,
     {{3, 30 * GiB, kMbrEnd - 30 * GiB, 0x0F}},
     {5, 6, 7},
     8,
     false},
    {"NeverShortOfTheVolume",
     Layout{4, {{0, Entry(MiB, 2 * TiB - 2 * GiB, 0x07)}}},
     3 * TiB,
     Volume(2 * TiB - GiB + MiB, 2 * GiB),
     NewContainer(2 * TiB - GiB),
     nullptr,
     4,
     {{3, 2 * TiB - GiB, 2 * GiB + MiB, 0x0F}},
     {5, 6, 7},
     8,
     false},
    Refused("PastWhatAnEntrySays", Layout{4, {}}, 3 * TiB, Volume(2 * TiB - GiB, 2 * GiB),
            NewContainer(MiB), texts::kNotAddressable),
    Refused("VolumeAtTheGapsStart", kThreePrimaries, 100 * GiB, Volume(30 * GiB, 5 * GiB),
            NewContainer(30 * GiB), texts::kNoRoomForEbr),
    Refused("OverlappingAPartition", kThreePrimaries, 100 * GiB, Volume(25 * GiB, 10 * GiB),
            NewContainer(24 * GiB), texts::kOverlapsPartition),
    {"InTheOnlyFreeSlot",
     Layout{4,
            {{0, Entry(MiB, 10 * GiB - MiB, 0x07)},
             {2, Entry(10 * GiB, 10 * GiB, 0x07, 2)},
             {3, Entry(20 * GiB, 10 * GiB, 0x07, 3)}}},
     100 * GiB,
     Volume(30 * GiB + MiB, 5 * GiB),
     NewContainer(30 * GiB, 1),
     nullptr,
     4,
     {{1, 30 * GiB, 70 * GiB, 0x0F}},
     {5, 6, 7},
     8,
     false},
};
// PastWhatAnEntrySays reaches 2 TiB + 1 GiB, beyond kMbrEnd, from a base of 1 MiB.
// VolumeAtTheGapsStart leaves no sector before the volume for the EBR at 30 GiB. 25..35 GiB runs
// into slot 2, which ends at 30 GiB.
INSTANTIATE_TEST_SUITE_P(NewContainer, Placements, ::testing::ValuesIn(kNewContainer),
                         [](const auto& row) { return std::string(row.param.name); });

// In OneLogical the logical partition in slot 4 ends at 2 GiB, so the new EBR goes there. Link
// slot 5 starts at 2 GiB and spans that MiB plus the volume, 1 GiB + 1 MiB. The volume takes slot
// 8 in a new group 8..11, giving PartitionCount 12. With the container ending at 3 GiB, a 2 GiB
// volume ends at 4 GiB + 1 MiB, so slot 1 grows from 1 GiB to 3 GiB + 1 MiB long. A partition at 4
// GiB in slot 2 forbids that growth.
const PlaceCase kBehindLogical[] = {
    {"BehindTheLast",
     OneLogical(100 * GiB),
     100 * GiB,
     Volume(2 * GiB + MiB, GiB),
     Behind(Placement::AppendLogical, 4, 2 * GiB),
     nullptr,
     8,
     {{5, 2 * GiB, GiB + MiB, 0x05}},
     {9, 10, 11},
     12,
     false},
    {"TheContainerGrowsToHoldIt",
     OneLogical(3 * GiB),
     100 * GiB,
     Volume(2 * GiB + MiB, 2 * GiB),
     Behind(Placement::AppendLogical, 4, 2 * GiB),
     nullptr,
     8,
     {{1, GiB, 3 * GiB + MiB, 0x0F}, {5, 2 * GiB, 2 * GiB + MiB, 0x05}},
     {9, 10, 11},
     12,
     true},
    Refused("TheContainerCannotGrowIntoAPartition",
            Layout{8,
                   {{0, Entry(MiB, GiB - MiB, 0x07)},
                    {1, Entry(GiB, 2 * GiB, 0x0F)},
                    {2, Entry(4 * GiB, GiB, 0x83, 3)},
                    {4, Entry(GiB + MiB, GiB - MiB, 0x07, 2)}}},
            100 * GiB, Volume(2 * GiB + MiB, 2 * GiB), Behind(Placement::AppendLogical, 4, 2 * GiB),
            texts::kOutsideExtended),
    Refused("VolumeAtTheGapsStart", OneLogical(100 * GiB), 100 * GiB, Volume(2 * GiB, GiB),
            Behind(Placement::AppendLogical, 4, 2 * GiB), texts::kNoRoomForEbr),
    Refused(
        "NoContainer",
        Layout{8, {{0, Entry(MiB, GiB - MiB, 0x07)}, {4, Entry(GiB + MiB, GiB - MiB, 0x07, 2)}}},
        100 * GiB, Volume(2 * GiB + MiB, GiB), Behind(Placement::AppendLogical, 4, 2 * GiB),
        texts::kNoExtended),
    // The new group keeps the old link; the groups behind it move up one.
    {"BetweenTwo",
     kTwoLogicals,
     100 * GiB,
     Volume(2 * GiB + MiB, 4 * GiB),
     Behind(Placement::InsertLogical, 4, 2 * GiB),
     nullptr,
     8,
     {{5, 2 * GiB, 4 * GiB + MiB, 0x05},
      {9, 10 * GiB, 10 * GiB, 0x05},
      {12, 10 * GiB + MiB, 10 * GiB - MiB, 0x0C}},
     {10, 11, 13, 14, 15},
     16,
     false},
    Refused("BetweenTwoRunningIntoTheNext", kTwoLogicals, 100 * GiB, Volume(2 * GiB + MiB, 9 * GiB),
            Behind(Placement::InsertLogical, 4, 2 * GiB), texts::kOverlap),
};
// InsertLogical between kTwoLogicals' groups puts the new group in slots 8..11. The old link moves
// from 5 to 9 and the old logical partition from 8 to 12, so PartitionCount grows to 16. A 9 GiB
// volume from 2 GiB + 1 MiB would end at 11 GiB + 1 MiB, past the next EBR at 10 GiB.
INSTANTIATE_TEST_SUITE_P(BehindLogical, Placements, ::testing::ValuesIn(kBehindLogical),
                         [](const auto& row) { return std::string(row.param.name); });

// In an empty container the new EBR goes at the container's start, 10 GiB, with the volume 1 MiB
// behind it in slot 4. The container entry is rewritten, grown to 5 GiB + 1 MiB when it was
// shorter than the volume's end at 15 GiB + 1 MiB. In Windows' shape only slot 4 is filled. In
// fdisk's, the old logical partition in slot 4 moves to 8, behind a slot 5 link from the volume's
// end (5 GiB + 1 MiB) to that partition's end at 20 GiB, 15 GiB − 1 MiB long. The old link and
// logical partition move from 5 and 8 to 9 and 12.
const PlaceCase kFirstLogical[] = {
    {"InAnEmptyContainer",
     EmptyContainer(20 * GiB),
     100 * GiB,
     Volume(10 * GiB + MiB, 5 * GiB),
     FirstLogical(Placement::EmptyExtended),
     nullptr,
     4,
     {{1, 10 * GiB, 20 * GiB, 0x05}},
     {5, 6, 7},
     8,
     false},
    {"AnEmptyContainerGrows",
     EmptyContainer(2 * GiB),
     100 * GiB,
     Volume(10 * GiB + MiB, 5 * GiB),
     FirstLogical(Placement::EmptyExtended),
     nullptr,
     4,
     {{1, 10 * GiB, 5 * GiB + MiB, 0x05}},
     {5, 6, 7},
     8,
     true},
    Refused("AtAnEmptyContainersStart", EmptyContainer(20 * GiB), 100 * GiB,
            Volume(10 * GiB, 5 * GiB), FirstLogical(Placement::EmptyExtended),
            texts::kNoRoomForEbr),
    // Windows' shape: the first EBR's first slot is empty and links on.
    {"IntoTheFirstEbrsEmptySlot",
     Layout{12,
            {{0, Entry(MiB, GiB - MiB, 0x07)},
             {1, Entry(GiB, 99 * GiB, 0x0F)},
             {5, Entry(10 * GiB, 10 * GiB, 0x05)},
             {8, Entry(10 * GiB + MiB, 10 * GiB - MiB, 0x07, 2)}}},
     100 * GiB,
     Volume(GiB + MiB, 4 * GiB),
     FirstLogical(Placement::FirstLogical),
     nullptr,
     4,
     {},
     {},
     12,
     false},
    // fdisk's shape: the next logical partition gets an EBR of its own
    // right behind the volume.
    {"TheNextOneGetsItsOwnEbr",
     Layout{12,
            {{0, Entry(MiB, GiB - MiB, 0x07)},
             {1, Entry(GiB, 99 * GiB, 0x0F)},
             {4, Entry(10 * GiB, 10 * GiB, 0x07, 2)},
             {5, Entry(30 * GiB, GiB, 0x05)},
             {8, Entry(30 * GiB + MiB, GiB - MiB, 0x07, 3)}}},
     100 * GiB,
     Volume(GiB + MiB, 4 * GiB),
     FirstLogical(Placement::FirstLogical),
     nullptr,
     4,
     {{5, 5 * GiB + MiB, 15 * GiB - MiB, 0x05},
      {8, 10 * GiB, 10 * GiB, 0x07},
      {9, 30 * GiB, GiB, 0x05},
      {12, 30 * GiB + MiB, GiB - MiB, 0x07}},
     {6, 7, 10, 11, 13, 14, 15},
     16,
     false},
    Refused("NoRoomForTheNextOnesEbr",
            Layout{8,
                   {{0, Entry(MiB, GiB - MiB, 0x07)},
                    {1, Entry(GiB, 99 * GiB, 0x0F)},
                    {4, Entry(10 * GiB, 10 * GiB, 0x07, 2)}}},
            100 * GiB, Volume(GiB + MiB, 9 * GiB - MiB), FirstLogical(Placement::FirstLogical),
            texts::kNoRoomForNextEbr),
};
// In NoRoomForTheNextOnesEbr the volume, 9 GiB − 1 MiB from 1 GiB + 1 MiB, ends at 10 GiB, exactly
// where slot 4's logical partition starts, leaving no sector for the EBR it would need.
INSTANTIATE_TEST_SUITE_P(FirstLogical, Placements, ::testing::ValuesIn(kFirstLogical),
                         [](const auto& row) { return std::string(row.param.name); });

// ApplyRestore: the volume is checked before any placement, the placement
// comes from the plan (inside the container for a volume that starts
// there), a primary takes the lowest free slot and nothing moves, and a
// refusal names the partition in the way.
struct ApplyCase {
    const char* name;
    FoundVolume volume;
    std::int64_t device;
    const char* refusal;  // nullptr: placed
    // Read only for a placed case.
    Placement placement = Placement::Primary;
    int volumeEntry = kNoEntry;  // placed: where; refused: the partition in the way
};

class Apply : public ::testing::TestWithParam<ApplyCase> {};

// Every case shares one layout and one plan, so what differs between them is the volume and the
// device size alone.
TEST_P(Apply, ChecksTheVolumeThenPlacesItAsThePlanSays) {
    const ApplyCase& c = GetParam();
    // A gap between slot 0 and a container in slot 1 whose first logical
    // partition starts at 20 GiB; slots 2 and 3 free.
    const Layout layout{8,
                        {{0, Entry(MiB, GiB - MiB, 0x07)},
                         {1, Entry(10 * GiB, 90 * GiB, 0x0F)},
                         {4, Entry(20 * GiB, 10 * GiB, 0x07, 2)}}};
    DRIVE_LAYOUT_INFORMATION record = layout.Record();
    std::string refusal;
    // The plan must succeed before ApplyRestore is called with it. On a refusal,
    // `applied.overlapsEntry` must name the partition in the way, or be kNoEntry when none is
    // named.
    std::optional<RestorePlan> plan = PlanRestore(record, {0, 4}, refusal);
    ASSERT_TRUE(plan) << refusal;
    AppliedRestore applied;
    const bool done = ApplyRestore(record, *plan, c.volume, Sizes(c.device), refusal, &applied);
    if (c.refusal) {
        EXPECT_FALSE(done);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(applied.overlapsEntry, c.volumeEntry);
        // The record is rebuilt from the layout rather than copied before the call, so any change
        // ApplyRestore made to `record` shows.
        const DRIVE_LAYOUT_INFORMATION before = layout.Record();
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
        return;
    }
    ASSERT_TRUE(done) << refusal;
    EXPECT_EQ(applied.placement, c.placement);
    EXPECT_EQ(applied.volumeEntry, c.volumeEntry);
    EXPECT_EQ(record.PartitionEntry[c.volumeEntry].StartingOffset, c.volume.offset);
    // In every placed case the container in slot 1 keeps its start at 10 GiB.
    EXPECT_EQ(record.PartitionEntry[1].StartingOffset, 10 * GiB) << "the container moved";
}

// Only the logical type is zeroed. NoType still expects kBadBootSector although a volume at 2 GiB
// would go in as a primary.
FoundVolume Typeless(FoundVolume v) {
    v.logicalType = 0;
    return v;
}

// 200 GiB from 2 GiB passes a 100 GiB drive, and 2 TiB + 1 GiB is more than an entry's sector
// count holds. A volume at 2 GiB lies between slot 0's end at 1 GiB and the container at 10 GiB,
// so it becomes a primary in slot 2, the lowest free. One at 10 GiB + 1 MiB lies inside the
// container, ahead of the logical partition at 20 GiB, and takes slot 4. From 512 MiB a volume
// overlaps slot 0 (1 MiB..1 GiB), which the refusal names.
const ApplyCase kApply[] = {
    {"NoLength", Volume(2 * GiB, 0), 100 * GiB, texts::kBadBootSector},
    {"NoType", Typeless(Volume(2 * GiB, GiB)), 100 * GiB, texts::kBadBootSector},
    {"PastTheDrivesEnd", Volume(2 * GiB, 200 * GiB), 100 * GiB, texts::kPastEnd},
    {"PastWhatAnEntrySays", Volume(2 * GiB, 2 * TiB + GiB), 3 * TiB, texts::kNotAddressable},
    {"BeforeTheContainerTheLowestFreeSlot", Volume(2 * GiB, GiB), 100 * GiB, nullptr,
     Placement::Primary, 2},
    {"InsideTheContainerTheFirstLogical", Volume(10 * GiB + MiB, GiB), 100 * GiB, nullptr,
     Placement::FirstLogical, 4},
    {"OverTheFirstPartitionItIsNamed", Volume(512 * MiB, GiB), 100 * GiB, texts::kOverlapsPartition,
     Placement::Primary, 0},
};

INSTANTIATE_TEST_SUITE_P(Volumes, Apply, ::testing::ValuesIn(kApply),
                         [](const auto& row) { return std::string(row.param.name); });

// The one decision behind the restore and the search list: a volume under
// one partition that holds nothing may take its place, never one that holds
// a file system or that overlaps more than one.
TEST(Decide, AVolumeUnderAnEmptyPartitionMayReplaceIt) {
    // emptyHoldsNothing is the callback's answer for entry 1. collidesWith is the entry reported,
    // 0 for the volume lying across both partitions.
    struct Case {
        const char* name;
        FoundVolume volume;
        bool emptyHoldsNothing;
        bool placed, mayReplace;
        int collidesWith;
    } cases[] = {
        {"fits the gap", Volume(10 * GiB, GiB), true, true, false, kNoEntry},
        {"under the empty one", Volume(20 * GiB, 15 * GiB), true, false, true, 1},
        {"under one with a file system", Volume(20 * GiB, 15 * GiB), false, false, false, 1},
        {"under two", Volume(5 * GiB, 20 * GiB), true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DRIVE_LAYOUT_INFORMATION record = kTwoPrimaries.Record();
        std::string refusal;
        // Every case plans for kTwoPrimaries' gap, 10..20 GiB, in which 1 GiB from 10 GiB fits.
        const std::optional<RestorePlan> plan = PlanRestore(record, {0, 1}, refusal);
        ASSERT_TRUE(plan) << refusal;
        std::vector<int> asked;
        const RestoreDecision decision =
            DecideRestore(record, *plan, c.volume, Sizes(100 * GiB), [&](int entry) {
                asked.push_back(entry);
                return entry == 1 && c.emptyHoldsNothing;
            });
        EXPECT_EQ(decision.placed, c.placed);
        EXPECT_EQ(decision.mayReplace, c.mayReplace);
        EXPECT_EQ(decision.collidesWith, c.collidesWith);
        // `next` is the record as it would be written, with slot 1 taken over by the volume.
        if (c.mayReplace) {
            EXPECT_EQ(decision.next.PartitionEntry[1].StartingOffset, c.volume.offset);
            EXPECT_EQ(decision.next.PartitionEntry[1].PartitionLength, c.volume.length);
            EXPECT_EQ(decision.applied.placement, Placement::Replacing);
        }
        // For a volume under slot 1 alone, slot 1 is the only entry asked about, whether or not it
        // holds a file system.
        if (!c.placed && c.collidesWith == 1) {
            EXPECT_EQ(asked, std::vector<int>{1});
        }
    }
}

}  // namespace
}  // namespace mosswick
