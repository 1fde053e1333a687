// What restore and erase share on the command line: DRIVE --region INDEX,
// the drive scanned and the region selected as a click in the map would.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "common/action_result.h"
#include "common/messages.h"

namespace mosswick::cli {

struct RegionArgs {
    std::string drive;
    int region = -1;
    bool yes = false;
};

// DRIVE --region INDEX, and [--yes] when `allowYes`. nullopt after the
// usage error has been printed.
std::optional<RegionArgs> ParseRegionArgs(const std::string& command, const Args& args,
                                          bool allowYes);

// Opens DRIVE, scans it and selects the region at args.region. The core's
// messages go to stderr but for `stdoutText`, the action's report of
// success. nullptr after the reason was printed.
std::unique_ptr<CliContext> PrepareRegion(const RegionArgs& args, const std::string& stdoutText);

// The exit code of an action, after the command line's own lines: the
// reason for a failed open or layout read, and what the action did besides its
// task (after the success text).
int FinishAction(CliContext& ctx, const std::string& drive, const ActionResult& result);

}  // namespace mosswick::cli
