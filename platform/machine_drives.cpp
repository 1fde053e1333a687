/*
 * Adapts SysfsBlock's whole-disk listing to the DriveSource interface, pairing each disk's model
 * text with its /dev path. The source owns the SystemReader, and a SysfsBlock that refers to it is
 * built for each List call.
 */
#include "platform/machine_drives.h"

namespace mosswick {

namespace {

class MachineDriveSource : public DriveSource {
public:
    MachineDriveSource(std::filesystem::path root, UdevProperties udev)
        : reader_(std::move(root), std::move(udev)) {}

    bool List(std::vector<DriveEntry>& out, std::string& error) override {
        // A missing /sys/block is an error, not an empty list of drives.
        if (!reader_.Exists("/sys/block")) {
            error = "Unable to read /sys/block: the kernel's list of block devices is missing";
            return false;
        }
        const SysfsBlock block(reader_);
        for (const auto& disk : block.WholeDisks())
            out.push_back({block.ModelText(disk), block.DevicePath(disk)});
        return true;
    }

private:
    SystemReader reader_;
};

}  // namespace

std::unique_ptr<DriveSource> MakeMachineDriveSource(std::filesystem::path root,
                                                    UdevProperties udev) {
    return std::make_unique<MachineDriveSource>(std::move(root), std::move(udev));
}

// Uses the root "/" with no udev callback, which SystemReader answers with libudev.
std::unique_ptr<DriveSource> MakeMachineDriveSource() { return MakeMachineDriveSource("/"); }

}  // namespace mosswick
