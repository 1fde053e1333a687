/*
 * Parses DRIVE --region INDEX, opens and scans the drive, and selects the region. After the
 * action, FinishAction turns its result into an exit code. Callers use ParseRegionArgs, then
 * PrepareRegion, run the action, and end with FinishAction. A nullopt or nullptr on the way means
 * the reason has already been printed.
 */
#include "cli/region_action.h"

namespace mosswick::cli {

std::optional<RegionArgs> ParseRegionArgs(const std::string& command, const Args& args,
                                          bool allowYes) {
    // For command "erase" with allowYes, the usage is "mosswick-cli erase DRIVE --region INDEX
    // [--yes]".
    const std::string usage =
        "mosswick-cli " + command + " DRIVE --region INDEX" + (allowYes ? " [--yes]" : "");
    ParsedArgs parsed;
    // Without allowYes, "--yes" is not in the table, so ParseArgs rejects it as an unknown option.
    if (!ParseArgs(args, allowYes ? std::vector<std::string>{"--yes"} : std::vector<std::string>{},
                   {"--region"}, usage, parsed))
        return std::nullopt;
    if (parsed.words.size() != 1) {
        UsageError(command + (parsed.words.empty() ? " needs a DRIVE" : " takes one DRIVE"), usage);
        return std::nullopt;
    }
    if (!parsed.values.count("--region")) {
        UsageError(command + " needs --region INDEX", usage);
        return std::nullopt;
    }
    RegionArgs out;
    out.drive = parsed.words[0];
    out.yes = parsed.Has("--yes");
    // ParseIndex accepts decimal digits only. "-1", "+2" or "3a" become a usage error that quotes
    // the text.
    if (!ParseIndex(parsed.values.at("--region"), out.region)) {
        UsageError("--region takes a region index (0, 1, 2 ...), not \"" +
                       parsed.values.at("--region") + "\"",
                   usage);
        return std::nullopt;
    }
    return out;
}

std::unique_ptr<CliContext> PrepareRegion(const RegionArgs& args, const std::string& stdoutText) {
    std::unique_ptr<CliContext> ctx = OpenCliContext(args.drive, args.yes, stdoutText);
    if (!ctx) return nullptr;
    // Scan prints its own failure. Only a failed layout read gets the plain-words explanation on
    // top.
    if (const ScanResult scan = ctx->Scan(); !scan.result.Done()) {
        if (scan.layoutReadError != 0) ExplainLayoutError(args.drive, scan.layoutReadError);
        return nullptr;
    }
    // Any index that cannot be selected ends here with nullptr.
    if (!ctx->SelectRegion(args.region)) return nullptr;
    return ctx;
}

int FinishAction(CliContext& ctx, const std::string& drive, const ActionResult& result) {
    // The layout explanation comes before the open error's reason.
    if (result.failedRequest == FailedRequest::LayoutRead)
        ExplainLayoutError(drive, result.systemError);
    ExplainOpenError(*ctx.ops, drive, result);
    // Each note is printed on its own stderr line, after whatever the action itself reported.
    for (const ActionNote note : result.notes) {
        switch (note) {
            case ActionNote::MarkedActive:
                PrintCliError(
                    "the restored partition was marked active (bootable): no primary "
                    "partition was active, and both the MBR and the volume's boot sector "
                    "hold boot code");
                break;
            case ActionNote::KeptInPlace:
                PrintCliError(
                    "a partition behind the gap is in use, so the volume took a free slot "
                    "of the partition table instead of moving it; partition numbers stay "
                    "as they were");
                break;
        }
    }
    // Only a Done result exits 0; every other result exits 1.
    return result.Done() ? 0 : 1;
}

}  // namespace mosswick::cli
