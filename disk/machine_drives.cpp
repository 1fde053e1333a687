#include "disk/enumerate.h"

namespace mosswick {

namespace {

// Placeholder until the sysfs reader lands: no machine drives.
class MachineDriveSource : public DriveSource {
public:
    bool List(std::vector<DriveEntry>&, std::string&) override { return true; }
};

}  // namespace

std::unique_ptr<DriveSource> MakeMachineDriveSource() {
    return std::make_unique<MachineDriveSource>();
}

}  // namespace mosswick
