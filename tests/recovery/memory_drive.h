// An in-memory drive with the region list a scan of it would show, as the
// tests build it item by item, and the actions run on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "disk/mbr_table.h"
#include "disk/records.h"
#include "disk/regions.h"
#include "recovery/action_edge.h"
#include "recovery/drive_ref.h"
#include "tests/support/memory_devices.h"
#include "tests/support/recording_sink.h"

namespace mosswick::testing {

struct MemoryDrive {
    explicit MemoryDrive(std::uint64_t bytes) : devices(bytes) {
        layout.PartitionCount = 4;
        layout.Signature = 0x12345678;
        user.hooks.reread = [this] {
            order.push_back("rescan");
            ++rescans;
        };
        user.hooks.showWait = [this] { order.push_back("wait"); };
        user.hooks.hideWait = [this] { order.push_back("unwait"); };
    }

    // The table: set entry by entry, written into the drive's sectors when
    // an action runs (Stage), and read back from them after it.
    PARTITION_INFORMATION& Entry(int i) { return layout.PartitionEntry[i]; }

    void SetEntry(int i, std::int64_t start, std::int64_t length, std::uint8_t type,
                  std::uint32_t number) {
        PARTITION_INFORMATION& e = Entry(i);
        e = PARTITION_INFORMATION{};
        e.StartingOffset = start;
        e.PartitionLength = length;
        e.PartitionType = type;
        e.PartitionNumber = number;
        e.RecognizedPartition = number != 0;
    }

    // Writes the table into the drive and reads it back as the dos label
    // reads it (so the record holds what a layout read gives: numbers,
    // hidden sectors).
    const DRIVE_LAYOUT_INFORMATION& Stage() {
        EXPECT_TRUE(devices.SetLayout(layout)) << "the test's table cannot be put on disk";
        layout = devices.Layout();
        return layout;
    }

    // Appends a region as the scan lists it; gaps carry the free mark. A
    // partition's tag is its slot; a gap takes its neighbours as the scan
    // gives them: the trailing gap (tag 0 and up) the partition of the slot
    // before its tag, any other gap the partition item after it and the
    // nearest partition item before it.
    int AddItem(int tag, const std::string& label, bool gap) {
        Region region;
        region.kind = gap ? RegionKind::Gap : RegionKind::Partition;
        region.free = gap;
        region.tag = tag;
        region.value = 100;
        region.slot = gap ? kNoSlot : tag;
        if (!gap) {
            const std::size_t blank = label.find(' ');
            region.letter = label.substr(0, blank);
            if (blank != std::string::npos) region.fileSystem = label.substr(blank + 1);
            if (tag >= 0 && tag < kLayoutEntries)
                region.type = layout.PartitionEntry[tag].PartitionType;
        }
        regions.push_back(region);
        return static_cast<int>(regions.size()) - 1;
    }
    void Select(int index) { selected = index; }

    // The regions with each gap's neighbours filled in.
    RegionList Regions() const {
        RegionList list = regions;
        for (std::size_t i = 0; i < list.size(); ++i) {
            Region& gap = list[i];
            if (!gap.IsGap()) continue;
            if (gap.tag >= 0) {
                gap.before = gap.tag - 1 >= 0 ? gap.tag - 1 : kNoSlot;
                gap.after = kNoSlot;
                continue;
            }
            const bool followed = i + 1 < list.size() && list[i + 1].IsPartition();
            gap.after = followed ? list[i + 1].slot : kNoSlot - 1;  // none: no such slot
            for (std::size_t j = i; j-- > 0;)
                if (list[j].IsPartition()) {
                    gap.before = list[j].slot;
                    break;
                }
        }
        return list;
    }

    DriveRef Target() { return {devices, MemoryDevices::kDrivePath}; }

    ActionResult Restore() {
        Stage();
        const ActionResult result = OnRestore(Target(), Regions(), selected, user);
        layout = devices.Layout();
        return result;
    }
    ActionResult Erase() {
        Stage();
        const ActionResult result = OnErase(Target(), Regions(), selected, user);
        layout = devices.Layout();
        return result;
    }

    // The table sector of the group that holds entry `entry` in `record`.
    static std::uint64_t GroupSector(const DRIVE_LAYOUT_INFORMATION& record, int entry) {
        const int group = entry / 4;
        if (group == 0) return 0;
        for (int i = (group - 1) * 4; i < (group - 1) * 4 + 4; ++i) {
            const PARTITION_INFORMATION& e = record.PartitionEntry[i];
            if (HoldsPartition(e) && IsContainerType(e.PartitionType))
                return static_cast<std::uint64_t>(e.StartingOffset);
        }
        return ~0ULL;
    }
    // The record the last table write planned, as the action filled it in
    // (numbers and hidden sectors, which the sectors do not keep); all zero
    // when there was none.
    DRIVE_LAYOUT_INFORMATION Planned() const {
        for (auto it = devices.plans.rbegin(); it != devices.plans.rend(); ++it)
            if (it->changesTable && it->table) return AsMbr(*it->table)->Record();
        return {};
    }
    // Whether the last table write wrote that sector.
    bool TableWriteWrote(std::uint64_t sector) const {
        for (auto it = devices.plans.rbegin(); it != devices.plans.rend(); ++it) {
            if (!it->changesTable) continue;
            for (const PlannedSector& s : it->sectors)
                if (s.offset == sector) return true;
            return false;
        }
        return false;
    }

    MemoryDevices devices;
    DRIVE_LAYOUT_INFORMATION layout{};
    RegionList regions;
    int selected = -1;
    RecordingSink sink;
    UserSide user{sink, sink, {}};
    int rescans = 0;
    std::vector<std::string> order;
};

}  // namespace mosswick::testing
