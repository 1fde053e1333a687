// What the main dialog shows for a selected region of the map: the
// information line, the state of the two action buttons and what the usage
// pie is told. Qt-free, so the rules are tested without a window.
#pragma once

#include <cstdint>
#include <string>

#include "disk/regions.h"
#include "map/percentage_model.h"

namespace mosswick {

struct SelectionView {
    std::string info;  // the information line
    bool restoreEnabled = false;
    bool searchEnabled = false;  // the search of a whole gap: it only reads
    bool eraseEnabled = false;
    bool restorableHint = false;  // the pie shows "パーティション復元可能"
    bool readOnlyHint = false;    // a gap of a read-only drive: the pie says it is read-only
    std::string piePath;          // otherwise the pie's new path
};

// "  %0.2f GB" of scale x value (two leading blanks).
std::string SizeText(double scale, std::uint32_t value);

// `index` must name an existing item of `map`, which stands for `region`
// (nullptr: the error region shown when the drive could not be read; its
// line is its text alone, without a size). `systemDirectory` is the system
// directory path; its first letter is the drive that must not be erased.
// On a `readOnly` drive nothing may be restored or erased, the line says
// so, and a gap can still be searched.
SelectionView DescribeSelection(const PercentageModel& map, int index, const Region* region,
                                const std::string& systemDirectory, bool readOnly = false);

}  // namespace mosswick
