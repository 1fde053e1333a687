// mosswick-cli undo DRIVE: puts the last change Mosswick made to the drive
// (a restore or an erase) back, when the drive still holds what it wrote.
#include "cli/cli_context.h"
#include "cli/commands.h"
#include "recovery/action_edge.h"
#include "recovery/recovery_texts.h"

namespace mosswick::cli {

int RunUndo(const Args& args) {
    const std::string usage = "mosswick-cli undo DRIVE";
    ParsedArgs parsed;
    if (!ParseArgs(args, {}, {}, usage, parsed)) return 2;
    if (parsed.words.size() != 1)
        return UsageError(parsed.words.empty() ? "undo needs a DRIVE" : "undo takes one DRIVE",
                          usage);
    // Like restore, the command is the request: there is no question.
    std::unique_ptr<CliContext> ctx = OpenCliContext(parsed.words[0], false, texts::kUndone);
    if (!ctx) return 1;
    PrintJournalNotice(*ctx);
    UserSide user = ctx->User();
    return OnUndo(ctx->Target(), user).Done() ? 0 : 1;
}

}  // namespace mosswick::cli
