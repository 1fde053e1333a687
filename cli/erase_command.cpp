// mosswick-cli erase DRIVE --region INDEX [--yes]: the erase action for the
// last partition of the scan's region list.
#include "cli/commands.h"
#include "cli/region_args.h"
#include "recovery/action_edge.h"
#include "recovery/erase.h"
#include "recovery/erase_rule.h"

namespace mosswick::cli {
namespace {

std::string Why(EraseBlock block, const std::string& systemDirectory) {
    switch (block) {
        case EraseBlock::None: break;
        case EraseBlock::Gap: return "it is an unallocated gap";
        case EraseBlock::ErrorRegion: return "the drive could not be read";
        case EraseBlock::Fat16:
            return "FAT16 partitions (types 04, 06 and 0e, or a FAT16 volume) are never erased";
        case EraseBlock::NoMedia: return "the drive has no media";
        case EraseBlock::SystemVolume:
            return "it is the volume of the system directory (" + systemDirectory.substr(0, 2) +
                   ")";
    }
    return {};
}

}  // namespace

int RunErase(const Args& args) {
    const std::optional<RegionArgs> parsed =
        ParseRegionArgs({"erase", {"--yes"}, {}, " [--yes]"}, args);
    if (!parsed) return 2;
    std::unique_ptr<CliContext> ctx = ScanForRegion(*parsed, {});
    if (!ctx) return 1;
    PrintJournalNotice(*ctx);

    // The window's rule for its erase button.
    const Region& region = ctx->regions[static_cast<std::size_t>(parsed->region)];
    const std::string system = ctx->devices->SystemDirectory();
    if (const EraseBlock block = EraseBlockFor(&region, system); block != EraseBlock::None) {
        PrintCliError("region " + std::to_string(parsed->region) + " (" + region.Label() +
                      ") cannot be erased: " + Why(block, system));
        return 1;
    }
    // A Cancel at the question changes nothing, which is not a success either.
    UserSide user = ctx->User();
    return FinishAction(parsed->drive, OnErase(ctx->Target(), ctx->regions, parsed->region, user));
}

}  // namespace mosswick::cli
