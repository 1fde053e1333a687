#include <strings.h>

#include "cli/commands.h"
#include "cli/region_action.h"
#include "recovery/erase.h"

namespace mosswick::cli {
namespace {

// The window's rule for the erase button: a partition (not a gap), not
// FAT16, not a drive without media, and not the system directory's volume.
std::string WhyEraseIsOff(const PercentageData& item, DeviceOps& ops) {
    if (item.free) return "it is an unallocated gap";
    if (item.label.find("FAT16") != std::string::npos) return "FAT16 partitions are never erased";
    if (item.label.find("メディア未挿入") != std::string::npos) return "the drive has no media";
    const std::string system = ops.GetSystemDirectory();
    if (!item.label.empty() && !system.empty() &&
        ::strncasecmp(item.label.c_str(), system.c_str(), 1) == 0)
        return "it is the volume of the system directory (" + system.substr(0, 2) + ")";
    return {};
}

}  // namespace

int RunErase(const Args& args) {
    const std::optional<RegionArgs> parsed = ParseRegionArgs("erase", args, true);
    if (!parsed) return 2;
    ActionSink* sink = nullptr;
    std::unique_ptr<ActionSink> sinkOwner;
    std::unique_ptr<CliContext> ctx = PrepareRegion(*parsed, sink, sinkOwner, {});
    if (!ctx) return 1;

    const PercentageData& item = ctx->state->m_map.m_items[std::size_t(parsed->region)];
    const std::string why = WhyEraseIsOff(item, *ctx->ops);
    if (!why.empty()) {
        PrintCliError("region " + std::to_string(parsed->region) + " (" + item.label +
                      ") cannot be erased: " + why);
        return 1;
    }

    // Every failure shows a message; a Cancel at the question shows none
    // and changes nothing, which is not a success either.
    bool answeredOk = false;
    DialogHooks hooks = ctx->Hooks();
    auto rescan = hooks.onSelchangeDrive;
    hooks.onSelchangeDrive = [&] {
        answeredOk = true;
        rescan();
    };
    OnErase(*ctx->state, hooks);
    return answeredOk && sink->otherMessages == 0 ? 0 : 1;
}

}  // namespace mosswick::cli
