// mosswick-cli layout DRIVE [--json]: the drive layout record as the layout
// read returns it, one entry per counted slot.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "disk/records.h"
#include "recovery/action_drive.h"

namespace mosswick::cli {

namespace {

// Also serves as the usage line that ParseArgs and UsageError print on a bad command line.
constexpr const char* kUsage = "mosswick-cli layout DRIVE [--json]";

// Limits the loop to the entry array whatever PartitionCount claims. The comparison is done
// unsigned, so a huge count cannot turn negative through the int cast. A count above
// kLayoutEntries stops at kLayoutEntries; a count of 3 shows slots 0 to 2.
int CountedSlots(const DRIVE_LAYOUT_INFORMATION& layout) {
    return layout.PartitionCount > std::uint32_t(kLayoutEntries) ? kLayoutEntries
                                                                 : int(layout.PartitionCount);
}

// ordered_json keeps the keys in insertion order, so each entry lists its fields as the record
// declares them. Flag bytes become JSON booleans: any nonzero value is true.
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
    // partition_count is the raw count, not the clamped one, so a reader can see when it exceeds
    // the length of entries.
    const nlohmann::ordered_json out = {{"partition_count", layout.PartitionCount},
                                        {"signature", layout.Signature},
                                        {"entries", entries}};
    // Two-space indentation, with one trailing newline.
    std::cout << out.dump(2) << '\n';
}

void PrintText(const std::string& device, const DRIVE_LAYOUT_INFORMATION& layout) {
    std::printf("%s: %u entries, disk signature 0x%08X\n", device.c_str(), layout.PartitionCount,
                layout.Signature);
    // The header widths match the row format below, so each title sits over its column.
    std::printf("%-4s %15s %15s %10s %6s %4s %4s %10s %7s\n", "slot", "start", "length", "hidden",
                "number", "type", "boot", "recognized", "rewrite");
    for (int i = 0; i < CountedSlots(layout); ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        // The 64-bit offsets are cast to long long to match %lld. The type prints as two hex
        // digits, 0x07 for type 7.
        std::printf("%-4d %15lld %15lld %10u %6u 0x%02X %4s %10s %7s\n", i,
                    static_cast<long long>(e.StartingOffset),
                    static_cast<long long>(e.PartitionLength), e.HiddenSectors, e.PartitionNumber,
                    e.PartitionType, e.BootIndicator ? "yes" : "no",
                    e.RecognizedPartition ? "yes" : "no", e.RewritePartition ? "yes" : "no");
    }
    // Flushes stdout before returning.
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

    // No assumeYes: layout only reads. On nullptr the reason has already been printed.
    auto context = OpenCliContext(device);
    if (!context) return 1;
    ActionDrive drive;
    // Each step runs only when the one before it is Done, so `read` holds the first failure.
    ActionResult read = OpenActionDrive(context->Target(), "Unable to open " + device, drive);
    if (read.Done()) read = DescribeActionDrive(drive);
    if (read.Done()) read = ReadActionTable(drive);
    // Prints the window's message first, then the system's reason. The plain-words layout
    // explanation follows only when the table read itself failed.
    if (!read.Done()) {
        Tell(context->messages, read);
        ExplainOpenError(device, read);
        if (read.Is(ReasonCode::LayoutRead)) ExplainLayoutError(device, read.systemError);
        return 1;
    }

    const DRIVE_LAYOUT_INFORMATION& layout = drive.Mbr().AsRead();
    if (parsed.Has("--json"))
        PrintJson(layout);
    else
        PrintText(device, layout);
    return 0;
}

}  // namespace mosswick::cli
