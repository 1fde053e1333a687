/*
 * Parses the DRIVE --region INDEX shape that region commands share, then opens and scans the drive
 * for that region. ParseRegionArgs comes first: ScanForRegion reads only its drive, yes and region
 * fields. Each returns empty after a usage error or a failed open, scan or region check.
 */
#include "cli/region_args.h"

namespace mosswick::cli {

std::optional<RegionArgs> ParseRegionArgs(const RegionCommand& command, const Args& args) {
    const std::string usage = command.Usage();
    // The command's option list is copied so that --region can be added without changing the
    // RegionCommand it came from.
    std::vector<std::string> options = command.options;
    options.push_back("--region");
    RegionArgs out;
    if (!ParseArgs(args, command.switches, options, usage, out.parsed)) return std::nullopt;
    // Exactly one word, the DRIVE, is taken: none gives "needs a DRIVE", two or more give "takes
    // one DRIVE".
    if (out.parsed.words.size() != 1) {
        UsageError(
            command.name + (out.parsed.words.empty() ? " needs a DRIVE" : " takes one DRIVE"),
            usage);
        return std::nullopt;
    }
    if (!out.parsed.values.count("--region")) {
        UsageError(command.name + " needs --region INDEX", usage);
        return std::nullopt;
    }
    out.drive = out.parsed.words[0];
    out.yes = out.parsed.Has("--yes");
    if (!ParseIndex(out.parsed.values.at("--region"), out.region)) {
        UsageError("--region takes a region index (0, 1, 2 ...), not \"" +
                       out.parsed.values.at("--region") + "\"",
                   usage);
        return std::nullopt;
    }
    return out;
}

std::unique_ptr<CliContext> ScanForRegion(const RegionArgs& args, const std::string& stdoutText) {
    std::unique_ptr<CliContext> ctx = OpenCliContext(args.drive, args.yes, stdoutText);
    if (!ctx) return nullptr;
    // HasRegion is asked only after a scan that is Done; on any failure the context is dropped and
    // nullptr returned.
    if (!ctx->Scan().result.Done()) return nullptr;
    if (!ctx->HasRegion(args.region)) return nullptr;
    return ctx;
}

}  // namespace mosswick::cli
