// Partitioned images made with sfdisk, and the table as sfdisk reads it:
// the yardstick every layout test compares with. sfdisk's JSON is read in
// sfdisk.cpp alone, so the tests that include this compile no JSON parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"

namespace mosswick::testing {

// A sparse file of `bytes`; when `script` is not empty, an MBR layout
// written into it by sfdisk ("label: dos\n..."; printf escapes allowed).
CommandResult MakeImage(const std::string& path, std::uint64_t bytes,
                        const std::string& script = {});

struct SfdiskPartition {
    int number = 0;           // 1-4 primary slots, 5... logical drives
    std::uint64_t start = 0;  // sectors
    std::uint64_t size = 0;
    unsigned type = 0;
    bool boot = false;
    friend bool operator==(const SfdiskPartition&, const SfdiskPartition&) = default;
};

// What sfdisk reads from an image or device, in its own order (primaries
// 1-4 by slot, then logical drives in chain order); empty when it reads no
// table. `id` receives the disk identifier.
std::vector<SfdiskPartition> SfdiskRead(const std::string& image, std::uint32_t* id = nullptr);

// One line per partition, for failure messages and whole-table comparisons.
std::string DumpText(const std::vector<SfdiskPartition>& parts);

}  // namespace mosswick::testing
