// mosswick-cli restore DRIVE --region INDEX: the restore action for a gap of
// the scan's region list.
#include "cli/commands.h"
#include "cli/region_action.h"
#include "recovery/restore.h"

namespace mosswick::cli {

int RunRestore(const Args& args) {
    const std::optional<RegionArgs> parsed = ParseRegionArgs("restore", args, false);
    if (!parsed) return 2;
    std::unique_ptr<CliContext> ctx = PrepareRegion(*parsed, kRestoredText);
    if (!ctx) return 1;

    // The window enables restore only while a gap is selected.
    const PercentageData& item = ctx->state->m_map.m_items[std::size_t(parsed->region)];
    if (!item.free) {
        PrintCliError("region " + std::to_string(parsed->region) + " (" + item.label +
                      ") is not an unallocated gap; restore works on a gap (\"未割り当て\")");
        return 1;
    }
    return FinishAction(*ctx, parsed->drive, OnRestore(*ctx->state, ctx->Hooks()));
}

}  // namespace mosswick::cli
