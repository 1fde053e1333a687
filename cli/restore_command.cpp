// mosswick-cli restore DRIVE --region INDEX [--offset BYTES [--yes]]: the
// restore action for a gap of the scan's region list; with --offset, the
// volume a search listed at BYTES.
#include <charconv>

#include "cli/commands.h"
#include "cli/progress_line.h"
#include "cli/region_action.h"
#include "recovery/gap_search.h"
#include "recovery/restore.h"

namespace mosswick::cli {
namespace {

bool ParseOffset(const std::string& text, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int RunRestore(const Args& args) {
    // --yes answers the one question a restore can ask: whether to copy a
    // backup boot sector over a volume's zeroed first sector, which only a
    // volume found by the search (--offset) has.
    const RegionCommand command{"restore", {"--yes"}, {"--offset"}, " [--offset BYTES [--yes]]"};
    const std::optional<RegionArgs> region = ParseRegionArgs(command, args);
    if (!region) return 2;
    const auto offsetText = region->parsed.values.find("--offset");
    const bool atOffset = offsetText != region->parsed.values.end();
    if (region->yes && !atOffset)
        return UsageError("--yes goes with --offset; a restore without it asks nothing",
                          command.Usage());
    std::uint64_t offset = 0;
    if (atOffset && !ParseOffset(offsetText->second, offset))
        return UsageError("--offset takes a byte offset as the search lists it, not \"" +
                              offsetText->second + "\"",
                          command.Usage());

    std::unique_ptr<CliContext> ctx = PrepareRegion(*region, kRestoredText);
    if (!ctx) return 1;
    PrintJournalNotice(*ctx);
    if (!RequireGap(*ctx, region->region, "restore")) return 1;
    if (!atOffset) return FinishAction(*ctx, region->drive, OnRestore(*ctx->state, ctx->Hooks()));

    ActionResult prepared;
    const std::optional<GapSearchPlan> plan = PrepareGapSearch(*ctx->state, prepared);
    if (!plan) return FinishAction(*ctx, region->drive, prepared);
    CandidateLookup found;
    {
        // Finding a volume through its NTFS backup may read far into the gap.
        ProgressLine progress("looking for the volume at byte " + std::to_string(offset));
        GapSearchOptions options;
        options.onProgress = [&](std::uint64_t done, std::uint64_t total) {
            progress.Update(done, total);
        };
        found = LookUpCandidate(*ctx->ops, *plan, offset, options);
    }
    if (!found.result.Done()) {
        ShowSearchFailure(*ctx->ops, ctx->state->messages, found.result);
        return FinishAction(*ctx, region->drive, found.result);
    }
    return FinishAction(*ctx, region->drive,
                        RestoreCandidate(*ctx->state, ctx->Hooks(), *found.candidate));
}

}  // namespace mosswick::cli
