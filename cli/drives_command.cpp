// mosswick-cli drives [IMAGE...]: the drive list, one line per drive with
// its index, model text and device path, separated by tabs.
#include <iostream>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "disk/enumerate.h"
#include "platform/machine_drives.h"

namespace mosswick::cli {

namespace {
constexpr const char* kUsage = "mosswick-cli drives [IMAGE...]";
}  // namespace

int RunDrives(const Args& args) {
    ParsedArgs parsed;
    if (!ParseArgs(args, {}, {}, kUsage, parsed)) return 2;

    // Every image is checked before anything is listed, so a typo does not
    // shift the positions of the drives after it.
    bool usable = true;
    for (const auto& image : parsed.words) {
        const DriveProblem problem = CheckDrive(image);
        if (!problem.empty()) {
            PrintDriveProblem(image, problem);
            usable = false;
        }
    }
    if (!usable) return 1;

    const auto source =
        parsed.words.empty() ? MakeMachineDriveSource() : MakeImageDriveSource(parsed.words);
    std::vector<DriveEntry> drives;
    std::string error;
    if (!source->List(drives, error)) {
        PrintCliError(error);
        return 1;
    }
    for (std::size_t i = 0; i < drives.size(); ++i)
        std::cout << i << '\t' << drives[i].model << '\t' << drives[i].devicePath << '\n';
    std::cout << std::flush;
    return 0;
}

}  // namespace mosswick::cli
