// Checks on the images the recovery tests restore into.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "disk/records.h"

namespace mosswick::testing {

// The 512-byte sectors in which two files of the same size differ.
std::set<std::uint64_t> DifferingSectors(const std::string& a, const std::string& b);

// Sector 0 and every extended boot record that either layout names (the
// container's first sector and every link's target).
std::set<std::uint64_t> TableSectors(const std::vector<DRIVE_LAYOUT_INFORMATION>& layouts);

// The layout as the platform layer reads it.
bool ReadLayout(const std::string& image, DRIVE_LAYOUT_INFORMATION& out);

}  // namespace mosswick::testing
