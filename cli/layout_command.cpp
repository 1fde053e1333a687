// mosswick-cli layout DRIVE [--json]: the partition table as the layout
// read returns it: a dos disk's layout record, one entry per counted slot;
// a GPT disk's header and used entries.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "disk/gpt_table.h"
#include "disk/gpt_types.h"
#include "disk/records.h"
#include "recovery/action_drive.h"

namespace mosswick::cli {

namespace {

constexpr const char* kUsage = "mosswick-cli layout DRIVE [--json]";

int CountedSlots(const DRIVE_LAYOUT_INFORMATION& layout) {
    return layout.PartitionCount > std::uint32_t(kLayoutEntries) ? kLayoutEntries
                                                                 : int(layout.PartitionCount);
}

void PrintJson(const DRIVE_LAYOUT_INFORMATION& layout) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (int i = 0; i < CountedSlots(layout); ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        entries.push_back({{"starting_offset", e.StartingOffset},
                           {"partition_length", e.PartitionLength},
                           {"hidden_sectors", e.HiddenSectors},
                           {"partition_number", e.PartitionNumber},
                           {"partition_type", e.PartitionType},
                           {"boot_indicator", e.BootIndicator != 0},
                           {"recognized_partition", e.RecognizedPartition != 0},
                           {"rewrite_partition", e.RewritePartition != 0}});
    }
    const nlohmann::ordered_json out = {{"label", LabelName(Label::Dos)},
                                        {"partition_count", layout.PartitionCount},
                                        {"signature", layout.Signature},
                                        {"entries", entries}};
    std::cout << out.dump(2) << '\n';
}

void PrintText(const std::string& device, const DRIVE_LAYOUT_INFORMATION& layout) {
    std::printf("%s: %u entries, disk signature 0x%08X\n", device.c_str(), layout.PartitionCount,
                layout.Signature);
    std::printf("%-4s %15s %15s %10s %6s %4s %4s %10s %7s\n", "slot", "start", "length", "hidden",
                "number", "type", "boot", "recognized", "rewrite");
    for (int i = 0; i < CountedSlots(layout); ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        std::printf("%-4d %15lld %15lld %10u %6u 0x%02X %4s %10s %7s\n", i,
                    static_cast<long long>(e.StartingOffset),
                    static_cast<long long>(e.PartitionLength), e.HiddenSectors, e.PartitionNumber,
                    e.PartitionType, e.BootIndicator ? "yes" : "no",
                    e.RecognizedPartition ? "yes" : "no", e.RewritePartition ? "yes" : "no");
    }
    std::fflush(stdout);
}

std::string CopyState(const GptCopy& copy) { return copy.valid ? "valid" : copy.problem; }

void PrintJson(const GptTable& gpt) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const TableEntry& e : gpt.Entries())
        entries.push_back({{"number", e.number},
                           {"first_lba", e.start / gpt.SectorSize()},
                           {"last_lba", e.End() / gpt.SectorSize() - 1},
                           {"type_guid", GuidText(e.typeGuid)},
                           {"unique_guid", GuidText(e.uniqueGuid)},
                           {"name", e.name},
                           {"attributes", e.attributes}});
    const GptHeader& h = gpt.Header();
    const TableDamage damage = gpt.Damage();
    const nlohmann::ordered_json out = {
        {"label", LabelName(Label::Gpt)},
        {"disk_guid", GuidText(GuidAt(h.diskGuid))},
        {"sector_size", gpt.SectorSize()},
        {"first_usable_lba", h.firstUsableLba.get()},
        {"last_usable_lba", h.lastUsableLba.get()},
        {"entry_count", h.numberOfPartitionEntries.get()},
        {"read_from", gpt.ReadFromBackup() ? "backup" : "primary"},
        {"damage", damage.Any() ? nlohmann::ordered_json(damage.detail) : nullptr},
        {"entries", entries}};
    std::cout << out.dump(2) << '\n';
}

void PrintText(const std::string& device, const GptTable& gpt) {
    const GptHeader& h = gpt.Header();
    std::printf("%s: GPT, disk GUID %s, %u entries, usable LBA %llu-%llu, %u-byte sectors\n",
                device.c_str(), GuidText(GuidAt(h.diskGuid)).c_str(),
                h.numberOfPartitionEntries.get(),
                static_cast<unsigned long long>(h.firstUsableLba.get()),
                static_cast<unsigned long long>(h.lastUsableLba.get()), gpt.SectorSize());
    std::printf("primary (LBA 1): %s\nbackup (LBA %llu): %s\n", CopyState(gpt.Primary()).c_str(),
                static_cast<unsigned long long>(gpt.Backup().headerLba),
                CopyState(gpt.Backup()).c_str());
    std::printf("%-6s %12s %12s %-36s %-36s %18s  %s\n", "number", "first LBA", "last LBA", "type",
                "unique GUID", "attributes", "name");
    for (const TableEntry& e : gpt.Entries())
        std::printf("%-6d %12llu %12llu %-36s %-36s 0x%016llX  %s\n", e.number,
                    static_cast<unsigned long long>(e.start / gpt.SectorSize()),
                    static_cast<unsigned long long>(e.End() / gpt.SectorSize() - 1),
                    GuidText(e.typeGuid).c_str(), GuidText(e.uniqueGuid).c_str(),
                    static_cast<unsigned long long>(e.attributes), e.name.c_str());
    std::fflush(stdout);
}

}  // namespace

int RunLayout(const Args& args) {
    ParsedArgs parsed;
    if (!ParseArgs(args, {"--json"}, {}, kUsage, parsed)) return 2;
    if (parsed.words.size() != 1)
        return UsageError(parsed.words.empty() ? "layout needs a DRIVE" : "layout takes one DRIVE",
                          kUsage);
    const std::string& device = parsed.words[0];

    auto context = OpenCliContext(device);
    if (!context) return 1;
    ActionDrive drive;
    ActionResult read = OpenActionDrive(context->Target(), "Unable to open " + device, drive);
    if (read.Done()) read = DescribeActionDrive(drive);
    if (read.Done()) read = ReadActionTable(drive);
    if (!read.Done()) {
        Tell(context->messages, read);
        ExplainOpenError(device, read);
        if (read.Is(ReasonCode::LayoutRead)) ExplainLayoutError(device, read.systemError);
        return 1;
    }

    if (const GptTable* gpt = AsGpt(*drive.table)) {
        if (parsed.Has("--json"))
            PrintJson(*gpt);
        else
            PrintText(device, *gpt);
        if (gpt->Damage().Any()) ExplainDamage(device, gpt->Damage());
        return 0;
    }
    const DRIVE_LAYOUT_INFORMATION& layout = drive.Mbr().AsRead();
    if (parsed.Has("--json"))
        PrintJson(layout);
    else
        PrintText(device, layout);
    return 0;
}

}  // namespace mosswick::cli
