// What restore, search and erase share on the command line: DRIVE
// --region INDEX, an index into the drive's region list as `scan` prints it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/cli_context.h"
#include "cli/commands.h"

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

// Opens DRIVE and scans it; the region at args.region must be there. The
// core's messages go to stderr but for `stdoutText`, the action's report of
// success. nullptr after the reason was printed.
std::unique_ptr<CliContext> ScanForRegion(const RegionArgs& args, const std::string& stdoutText);

}  // namespace mosswick::cli
