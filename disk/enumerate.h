// The list of physical drives: model texts and device paths.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mosswick {

struct DriveEntry {
    std::string model;       // shown in the drive list
    std::string devicePath;  // opened by the disk operations, unchanged
};

// Where the drives come from: the image files given on the command line,
// or the machine's whole disks.
class DriveSource {
public:
    virtual ~DriveSource() = default;
    // false with `error` set when the source cannot be read at all.
    virtual bool List(std::vector<DriveEntry>& out, std::string& error) = 0;
};

// Image files in the order given; the file's name is the model text.
std::unique_ptr<DriveSource> MakeImageDriveSource(std::vector<std::string> images);

}  // namespace mosswick
