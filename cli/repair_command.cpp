// mosswick-cli repair DRIVE [--yes]: rebuilds a damaged copy of the drive's
// GPT from the good one, and its protective MBR where it is gone, after
// the question (answered by --yes).
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "recovery/action_edge.h"
#include "recovery/recovery_texts.h"

namespace mosswick::cli {

int RunRepair(const Args& args) {
    const std::string usage = "mosswick-cli repair DRIVE [--yes]";
    ParsedArgs parsed;
    if (!ParseArgs(args, {"--yes"}, {}, usage, parsed)) return 2;
    if (parsed.words.size() != 1)
        return UsageError(parsed.words.empty() ? "repair needs a DRIVE" : "repair takes one DRIVE",
                          usage);
    const std::string& device = parsed.words[0];
    std::unique_ptr<CliContext> ctx = OpenCliContext(device, parsed.Has("--yes"), texts::kRepaired);
    if (!ctx) return 1;
    UserSide user = ctx->User();
    // A Cancel at the question changes nothing, which is not a success.
    return FinishAction(device, OnRepair(ctx->Target(), user));
}

}  // namespace mosswick::cli
