// A drive list read once at start-up and handed to the dialog as it was
// read: the device operations are built from the same list, so the two
// always agree.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "disk/enumerate.h"

namespace mosswick {

class ListedDriveSource : public DriveSource {
public:
    explicit ListedDriveSource(DriveSource& source) { ok_ = source.List(entries_, error_); }

    bool List(std::vector<DriveEntry>& out, std::string& error) override {
        if (!ok_) {
            error = error_;
            return false;
        }
        out.insert(out.end(), entries_.begin(), entries_.end());
        return true;
    }

    std::vector<std::string> DevicePaths() const {
        std::vector<std::string> paths;
        for (const auto& entry : entries_) paths.push_back(entry.devicePath);
        return paths;
    }

private:
    bool ok_ = false;
    std::vector<DriveEntry> entries_;
    std::string error_;
};

}  // namespace mosswick
