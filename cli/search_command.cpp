// mosswick-cli search DRIVE --region INDEX [--json]: every sector of a gap
// read once for lost volumes, which are listed for `restore --offset`.
// Never writes.
#include <cstdio>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/progress_line.h"
#include "cli/region_args.h"
#include "finder/restore_facts.h"
#include "recovery/gap_search.h"

namespace mosswick::cli {
namespace {

// Two uppercase hex digits after "0x", e.g. 7 gives "0x07"; eight bytes hold "0xFF" and its
// terminator.
std::string Hex(std::uint8_t type) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", type);
    return text;
}

// The type a restore gives the candidate: its GPT type GUID on a GPT disk.
std::string GptType(const finder::Candidate& c) { return std::string(c.Restore().gptType.Text()); }

// One object per candidate; collides_with is null when the candidate collides with nothing, else
// the value it holds.
void PrintJson(const std::string& device, const GapSearchPlan& plan,
               const std::vector<finder::Candidate>& candidates) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const finder::Candidate& c : candidates) {
        nlohmann::ordered_json candidate = {
            {"offset", c.start},
            {"length", c.length},
            {"file_system", c.fileSystem},
            {"label", c.label},
            {"found_by", std::string(finder::FoundByText(c.foundBy))},
            {"fits", c.fits},
            {"collides_with", c.collidesWith ? nlohmann::ordered_json(*c.collidesWith)
                                             : nlohmann::ordered_json(nullptr)}};
        // A GPT plan gets the type GUID's text under type_guid; any other plan gets restoredType
        // as a number under partition_type, not as the hex text the table shows.
        if (plan.label == Label::Gpt)
            candidate["type_guid"] = GptType(c);
        else
            candidate["partition_type"] = c.restoredType;
        list.push_back(std::move(candidate));
    }
    // gap_length is end minus start, e.g. a gap from 1048576 to 2097152 gives 1048576.
    const nlohmann::ordered_json out = {{"device", device},
                                        {"region", plan.region},
                                        {"gap_offset", plan.gap.start},
                                        {"gap_length", plan.gap.end - plan.gap.start},
                                        {"candidates", list}};
    // Labels come off the disk: replace what is not UTF-8 rather than fail.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void PrintText(const std::string& device, const GapSearchPlan& plan,
               const std::vector<finder::Candidate>& candidates) {
    // The count decides the plural: 0 volumes, 1 volume, 2 volumes.
    std::printf("%s, region %d: bytes %llu to %llu searched, %zu volume%s found\n", device.c_str(),
                plan.region, static_cast<unsigned long long>(plan.gap.start),
                static_cast<unsigned long long>(plan.gap.end), candidates.size(),
                candidates.size() == 1 ? "" : "s");
    // The column header is printed only when there is a row to put under it.
    if (!candidates.empty())
        std::printf("%-15s %-15s %-12s %-12s %-4s %-4s %-8s %s\n", "offset", "length", "found by",
                    "file system", "fits", "type", "collides", "label");
    // The c_str pointers of the temporaries from GptType, Hex and to_string stay valid until
    // printf returns, since temporaries live to the end of the full expression.
    for (const finder::Candidate& c : candidates)
        std::printf(
            "%-15llu %-15llu %-12s %-12s %-4s %-4s %-8s %s\n",
            static_cast<unsigned long long>(c.start), static_cast<unsigned long long>(c.length),
            std::string(finder::FoundByText(c.foundBy)).c_str(), c.fileSystem.c_str(),
            c.fits ? "yes" : "no",
            plan.label == Label::Gpt ? GptType(c).c_str() : Hex(c.restoredType).c_str(),
            c.collidesWith ? std::to_string(*c.collidesWith).c_str() : "-", c.label.c_str());
    std::fflush(stdout);
}

}  // namespace

int RunSearch(const Args& args) {
    const std::optional<RegionArgs> parsed =
        ParseRegionArgs({"search", {"--json"}, {}, " [--json]"}, args);
    if (!parsed) return 2;
    const std::string& device = parsed->drive;
    const int region = parsed->region;

    // No success text is passed: the candidate list printed below is what this command writes to
    // stdout.
    std::unique_ptr<CliContext> ctx = ScanForRegion(*parsed, {});
    if (!ctx) return 1;
    if (!ctx->RequireGap(region, "search")) return 1;
    ActionResult prepared;
    const std::optional<GapSearchPlan> plan =
        PrepareGapSearch(ctx->Target(), ctx->regions, region, prepared);
    // Without a plan, PrepareGapSearch's result is shown and FinishAction turns it into the exit
    // code; nothing is read.
    if (!plan) {
        Tell(ctx->messages, prepared);
        return FinishAction(device, prepared);
    }

    ProgressLine progress("searching region " + std::to_string(region));
    GapSearchOptions options;
    options.onProgress = [&](std::uint64_t done, std::uint64_t total) {
        progress.Update(done, total);
    };
    // A failed read does not stop the search. The progress line is cleared first so the error
    // starts on its own line, e.g. offset 4096 and length 512 print "bytes 4096 to 4608".
    options.onReadFailure = [&](const finder::ReadFailure& failure) {
        progress.Clear();
        PrintCliError(device + ": bytes " + std::to_string(failure.offset) + " to " +
                      std::to_string(failure.offset + failure.length) + " cannot be read (" +
                      std::strerror(failure.error) + "); the search goes on");
    };
    const GapSearchOutcome outcome = SearchPreparedGap(*ctx->devices, *plan, options);
    // The progress line is finished before the list is printed, so the list does not share a line
    // with it.
    progress.Finish();

    // Candidates are printed even when the outcome is not Done, so volumes found before a failure
    // are still listed.
    if (parsed->parsed.Has("--json"))
        PrintJson(device, *plan, outcome.candidates);
    else
        PrintText(device, *plan, outcome.candidates);
    if (outcome.result.Done()) return 0;
    Tell(ctx->messages, outcome.result);
    ExplainOpenError(device, outcome.result);
    // driveLost adds the byte from which the drive stopped answering to the messages already
    // shown.
    if (outcome.driveLost)
        PrintCliError(device + ": the drive could not be read from byte " +
                      std::to_string(outcome.driveLost->offset) +
                      " on; the volumes listed were found before that");
    // Any outcome but Done exits with 1, even when candidates were listed.
    return 1;
}

}  // namespace mosswick::cli
