// Test images made with the real tools, and the checks run on them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "disk/records.h"

namespace mosswick::testing {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `command` with bash in `dir`; stdin is /dev/null.
RunResult RunIn(const std::string& dir, const std::string& command);

// Missing tools, as a reason to skip; empty when all are there.
std::string MissingTools(const std::vector<std::string>& tools);

// A fresh folder under $TMPDIR (or /tmp), removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct DumpedPartition {
    int number = 0;
    std::uint64_t start = 0;  // sectors
    std::uint64_t size = 0;   // sectors
    std::string type;         // as sfdisk writes it: "c", "7", "5", "f" ...
};

// `sfdisk --dump` of the image, parsed.
std::vector<DumpedPartition> SfdiskDump(const std::string& image);
std::string DumpText(const std::vector<DumpedPartition>& parts);

// The 512-byte sectors in which two files of the same size differ.
std::set<std::uint64_t> DifferingSectors(const std::string& a, const std::string& b);

// Sector 0 and every extended boot record that either layout names (the
// container's first sector and every link's target).
std::set<std::uint64_t> TableSectors(const std::vector<DRIVE_LAYOUT_INFORMATION>& layouts);

// The layout as the platform layer reads it.
bool ReadLayout(const std::string& image, DRIVE_LAYOUT_INFORMATION& out);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uint64_t offset,
                                        std::size_t n);

}  // namespace mosswick::testing
