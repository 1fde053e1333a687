// The subcommands of mosswick-cli. Each returns the process exit code:
// 0 success, 1 failure, 2 usage error; a command that changes a drive 3
// or 4 when the change reached the disk in full or in part but did not end
// as done (ExitCode in cli/cli_context.h).
#pragma once

#include <string>
#include <vector>

namespace mosswick::cli {

using Args = std::vector<std::string>;  // the arguments after the subcommand's name

int RunDrives(const Args& args);
int RunLayout(const Args& args);
int RunScan(const Args& args);
int RunRestore(const Args& args);
int RunSearch(const Args& args);
int RunErase(const Args& args);
int RunUndo(const Args& args);
int RunRepair(const Args& args);
int RunDemo(const Args& args);  // writes the demo disk image

}  // namespace mosswick::cli
