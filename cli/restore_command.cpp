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

constexpr const char* kUsage = "mosswick-cli restore DRIVE --region INDEX [--offset BYTES [--yes]]";

template <typename Number>
bool ParseNumber(const std::string& text, Number& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int RunRestore(const Args& args) {
    ParsedArgs parsed;
    if (!ParseArgs(args, {"--yes"}, {"--region", "--offset"}, kUsage, parsed)) return 2;
    if (parsed.words.size() != 1)
        return UsageError(
            parsed.words.empty() ? "restore needs a DRIVE" : "restore takes one DRIVE", kUsage);
    if (!parsed.values.count("--region")) return UsageError("restore needs --region INDEX", kUsage);
    RegionArgs region;
    region.drive = parsed.words[0];
    region.yes = parsed.Has("--yes");
    if (!ParseNumber(parsed.values.at("--region"), region.region) || region.region < 0)
        return UsageError("--region takes a region index (0, 1, 2 ...), not \"" +
                              parsed.values.at("--region") + "\"",
                          kUsage);
    std::uint64_t offset = 0;
    const bool atOffset = parsed.values.count("--offset") != 0;
    if (atOffset && !ParseNumber(parsed.values.at("--offset"), offset))
        return UsageError("--offset takes a byte offset as the search lists it, not \"" +
                              parsed.values.at("--offset") + "\"",
                          kUsage);

    ActionSink* sink = nullptr;
    std::unique_ptr<ActionSink> sinkOwner;
    std::unique_ptr<CliContext> ctx = PrepareRegion(region, sink, sinkOwner, kRestoredText);
    if (!ctx) return 1;

    // The window enables restore only while a gap is selected.
    const PercentageData& item = ctx->state->m_map.m_items[std::size_t(region.region)];
    if (!item.free) {
        PrintCliError("region " + std::to_string(region.region) + " (" + item.label +
                      ") is not an unallocated gap; restore works on a gap (\"未割り当て\")");
        return 1;
    }
    if (!atOffset) return OnRestore(*ctx->state, ctx->Hooks()).Done() ? 0 : 1;

    ActionResult prepared;
    const std::optional<GapSearchPlan> plan = PrepareGapSearch(*ctx->state, prepared);
    if (!plan) return 1;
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
        return 1;
    }
    return RestoreCandidate(*ctx->state, ctx->Hooks(), *found.candidate).Done() ? 0 : 1;
}

}  // namespace mosswick::cli
