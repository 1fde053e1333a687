#include "cli/region_action.h"

namespace mosswick::cli {

std::optional<RegionArgs> ParseRegionArgs(const std::string& command, const Args& args,
                                          bool allowYes) {
    const std::string usage =
        "mosswick-cli " + command + " DRIVE --region INDEX" + (allowYes ? " [--yes]" : "");
    ParsedArgs parsed;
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
    if (!ctx->Scan().result.Done()) return nullptr;
    if (!ctx->SelectRegion(args.region)) return nullptr;
    return ctx;
}

}  // namespace mosswick::cli
