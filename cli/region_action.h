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
    ParsedArgs parsed;  // everything given, for the command's own switches and options
};

// What a command takes besides DRIVE --region INDEX.
struct RegionCommand {
    std::string name;                   // "restore"
    std::vector<std::string> switches;  // "--yes" sets RegionArgs::yes
    std::vector<std::string> options;   // with a value
    std::string usageTail;              // the usage line after INDEX: " [--yes]"

    std::string Usage() const {
        return "mosswick-cli " + name + " DRIVE --region INDEX" + usageTail;
    }
};

// DRIVE --region INDEX and the command's own. nullopt after the usage error
// has been printed.
std::optional<RegionArgs> ParseRegionArgs(const RegionCommand& command, const Args& args);

// The window enables restore and search only while a gap is selected:
// false, after saying so, when region `index` is not one.
bool RequireGap(const CliContext& ctx, int index, const std::string& command);

// Opens DRIVE, scans it and selects the region at args.region. The core's
// messages go to stderr but for `stdoutText`, the action's report of
// success. nullptr after the reason was printed.
std::unique_ptr<CliContext> PrepareRegion(const RegionArgs& args, const std::string& stdoutText);

// The exit code of an action, after the command line's own lines: the
// reason for a failed open or layout read, and what the action did besides its
// task (after the success text).
int FinishAction(CliContext& ctx, const std::string& drive, const ActionResult& result);

}  // namespace mosswick::cli
