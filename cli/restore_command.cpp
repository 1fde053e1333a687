// mosswick-cli restore DRIVE --region INDEX [--offset BYTES [--yes]]: the
// restore action for a gap of the scan's region list; with --offset, the
// volume a search listed at BYTES.
#include <charconv>

#include "cli/commands.h"
#include "cli/progress_line.h"
#include "cli/region_args.h"
#include "recovery/action_edge.h"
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

    std::unique_ptr<CliContext> ctx = ScanForRegion(*region, kRestoredText);
    if (!ctx) return 1;
    PrintJournalNotice(*ctx);
    if (!ctx->RequireGap(region->region, "restore")) return 1;
    UserSide user = ctx->User();
    if (!atOffset)
        return FinishAction(region->drive,
                            OnRestore(ctx->Target(), ctx->regions, region->region, user));

    ActionResult prepared;
    const std::optional<GapSearchPlan> plan =
        PrepareGapSearch(ctx->Target(), ctx->regions, region->region, prepared);
    if (!plan) {
        Tell(ctx->messages, prepared);
        return FinishAction(region->drive, prepared);
    }
    CandidateLookup found;
    {
        // Finding a volume through its NTFS backup may read far into the gap.
        ProgressLine progress("looking for the volume at byte " + std::to_string(offset));
        GapSearchOptions options;
        options.onProgress = [&](std::uint64_t done, std::uint64_t total) {
            progress.Update(done, total);
        };
        found = LookUpCandidate(*ctx->devices, *plan, offset, options);
    }
    if (!found.result.Done()) {
        Tell(ctx->messages, found.result);
        return FinishAction(region->drive, found.result);
    }
    return FinishAction(region->drive, OnRestoreCandidate(ctx->Target(), ctx->regions,
                                                          region->region, *found.candidate, user));
}

}  // namespace mosswick::cli
