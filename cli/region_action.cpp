#include "cli/region_action.h"

namespace mosswick::cli {

std::optional<RegionArgs> ParseRegionArgs(const RegionCommand& command, const Args& args) {
    const std::string usage = command.Usage();
    std::vector<std::string> options = command.options;
    options.push_back("--region");
    RegionArgs out;
    if (!ParseArgs(args, command.switches, options, usage, out.parsed)) return std::nullopt;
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

bool RequireGap(const CliContext& ctx, int index, const std::string& command) {
    const PercentageData& item = ctx.state->m_map.m_items[static_cast<std::size_t>(index)];
    if (item.free) return true;
    PrintCliError("region " + std::to_string(index) + " (" + item.label +
                  ") is not an unallocated gap; " + command + " works on a gap (\"未割り当て\")");
    return false;
}

std::unique_ptr<CliContext> PrepareRegion(const RegionArgs& args, const std::string& stdoutText) {
    std::unique_ptr<CliContext> ctx = OpenCliContext(args.drive, args.yes, stdoutText);
    if (!ctx) return nullptr;
    if (const ScanResult scan = ctx->Scan(); !scan.result.Done()) {
        if (scan.layoutReadError != 0) ExplainLayoutError(args.drive, scan.layoutReadError);
        return nullptr;
    }
    if (!ctx->SelectRegion(args.region)) return nullptr;
    return ctx;
}

int FinishAction(CliContext& ctx, const std::string& drive, const ActionResult& result) {
    if (result.failedRequest == FailedRequest::LayoutRead)
        ExplainLayoutError(drive, result.systemError);
    ExplainOpenError(*ctx.ops, drive, result);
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
    return result.Done() ? 0 : 1;
}

}  // namespace mosswick::cli
