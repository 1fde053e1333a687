// A DialogState over an in-memory drive, with the map selection set as a
// click would set it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "disk/dialog_state.h"
#include "disk/records.h"
#include "tests/support/memory_device_ops.h"
#include "tests/support/recording_sink.h"

namespace mosswick::testing {

struct MemoryDrive {
    explicit MemoryDrive(std::uint64_t bytes) : ops(bytes), dlg(ops, sink) {
        dlg.m_cmbDrive = {"memory"};
        dlg.m_astrDevicePath = {MemoryDeviceOps::kDrivePath};
        dlg.m_nDriveSelection = 0;
        hooks.onSelchangeDrive = [this] {
            order.push_back("rescan");
            ++rescans;
        };
        hooks.showWait = [this] { order.push_back("wait"); };
        hooks.hideWait = [this] { order.push_back("unwait"); };
    }

    PARTITION_INFORMATION& Entry(int i) { return ops.layout.PartitionEntry[i]; }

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

    // Appends a map item; gaps carry the free mark.
    int AddItem(int tag, const std::string& label, bool gap) {
        const int index = dlg.m_map.AddItem(100, tag, label, 0);
        if (gap) dlg.m_map.SetItemFree(index);
        return index;
    }
    void Select(int index) {
        dlg.m_map.m_nSelectedIndex = index;
        dlg.m_map.m_nSelectedTag = dlg.m_map.m_items[std::size_t(index)].tag;
    }

    MemoryDeviceOps ops;
    RecordingSink sink;
    DialogState dlg;
    DialogHooks hooks;
    int rescans = 0;
    std::vector<std::string> order;
};

}  // namespace mosswick::testing
