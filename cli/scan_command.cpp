// mosswick-cli scan DRIVE [--json]: the drive's region list, as the map
// would show it.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "cli/commands.h"

namespace mosswick::cli {

namespace {

// The same usage text goes to ParseArgs and to both UsageError calls.
constexpr const char* kUsage = "mosswick-cli scan DRIVE [--json]";

// Two decimals, e.g. 1.5 gives "1.50 GB"; the caller has already scaled the value.
std::string Gigabytes(double gib) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f GB", gib);
    return text;
}

// Sizes as the map shows them: values are hundredths of a GiB.
constexpr double kValueScale = 0.01;

// ordered_json keeps the keys in the order pushed; "index" is the list position, the number
// --region takes in the other commands.
void PrintJson(const std::string& device, std::int64_t diskSize, const RegionList& list) {
    nlohmann::ordered_json regions = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Region& region = list[i];
        regions.push_back({{"index", i},
                           {"tag", region.tag},
                           {"label", region.Label()},
                           {"value", region.value},
                           {"color", RegionColor(region)},
                           {"free", region.free}});
    }
    const nlohmann::ordered_json out = {
        {"device", device}, {"disk_size", diskSize}, {"regions", regions}};
    std::cout << out.dump(2) << '\n';
}

void PrintText(const std::string& device, std::int64_t diskSize, const RegionList& list) {
    // Bytes over 2^30 gives the figure, e.g. 536870912000 bytes prints "500.00 GB (536870912000
    // bytes)".
    std::cout << device << ": " << Gigabytes(double(diskSize) / double(1 << 30)) << " (" << diskSize
              << " bytes)\n";
    std::printf("%-6s %-5s %12s  %-4s  %s\n", "index", "tag", "size", "free", "label");
    std::fflush(stdout);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Region& region = list[i];
        // A region value of 1550 hundredths prints "15.50 GB"; the free column stays blank for
        // regions that are not free.
        std::printf("%-6zu %-5d %12s  %-4s  %s\n", i, region.tag,
                    Gigabytes(region.value * kValueScale).c_str(), region.free ? "free" : "",
                    region.Label().c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int RunScan(const Args& args) {
    ParsedArgs parsed;
    if (!ParseArgs(args, {"--json"}, {}, kUsage, parsed)) return 2;
    if (parsed.words.size() != 1)
        return UsageError(parsed.words.empty() ? "scan needs a DRIVE" : "scan takes one DRIVE",
                          kUsage);
    const std::string& device = parsed.words[0];

    auto context = OpenCliContext(device);
    if (!context) return 1;
    // Exit codes: 2 for a usage error, 1 when the drive cannot be opened or the scan is not Done,
    // 0 once the list is printed.
    const ScanResult scan = context->Scan();
    if (!scan.result.Done()) return 1;
    const std::int64_t diskSize = scan.diskSizeBytes;

    // The same scan result feeds both formats; only --json picks between them.
    if (parsed.Has("--json"))
        PrintJson(device, diskSize, scan.regions);
    else
        PrintText(device, diskSize, scan.regions);
    return 0;
}

}  // namespace mosswick::cli
