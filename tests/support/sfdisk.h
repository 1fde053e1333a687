// Partitioned images made with sfdisk, and the table as sfdisk reads it:
// the yardstick every layout test compares with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/command_runner.h"

namespace mosswick::testing {

// A sparse file of `bytes`; when `script` is not empty, an MBR layout
// written into it by sfdisk ("label: dos\n..."; printf escapes allowed).
inline CommandResult MakeImage(const std::string& path, std::uint64_t bytes,
                               const std::string& script = {}) {
    CommandResult r = RunShell("truncate -s " + std::to_string(bytes) + " " + Quote(path));
    if (r.exitCode != 0 || script.empty()) return r;
    return RunShell("printf " + Quote(script) + " | sfdisk --no-reread --no-tell-kernel -q " +
                    Quote(path));
}

struct SfdiskPartition {
    int number = 0;           // 1-4 primary slots, 5... logical drives
    std::uint64_t start = 0;  // sectors
    std::uint64_t size = 0;
    unsigned type = 0;
    bool boot = false;
    friend bool operator==(const SfdiskPartition&, const SfdiskPartition&) = default;
};

// What sfdisk reads from an image or device, in its own order (primaries
// 1-4 by slot, then logical drives in chain order); empty when it reads no
// table. `id` receives the disk identifier.
inline std::vector<SfdiskPartition> SfdiskRead(const std::string& image,
                                               std::uint32_t* id = nullptr) {
    std::vector<SfdiskPartition> parts;
    const CommandResult r = RunShell("sfdisk --json " + Quote(image));
    if (r.exitCode != 0) return parts;
    const auto json = nlohmann::json::parse(r.out, nullptr, false);
    if (json.is_discarded() || !json.contains("partitiontable")) return parts;
    const auto& table = json["partitiontable"];
    if (id)
        *id = static_cast<std::uint32_t>(std::stoul(table["id"].get<std::string>(), nullptr, 16));
    if (!table.contains("partitions")) return parts;
    for (const auto& p : table["partitions"]) {
        SfdiskPartition part;
        const std::string node = p["node"].get<std::string>();
        part.number = std::stoi(node.substr(node.find_last_not_of("0123456789") + 1));
        part.start = p["start"].get<std::uint64_t>();
        part.size = p["size"].get<std::uint64_t>();
        part.type = static_cast<unsigned>(std::stoul(p["type"].get<std::string>(), nullptr, 16));
        part.boot = p.contains("bootable") && p["bootable"].get<bool>();
        parts.push_back(part);
    }
    return parts;
}

// One line per partition, for failure messages and whole-table comparisons.
inline std::string DumpText(const std::vector<SfdiskPartition>& parts) {
    std::string text;
    for (const auto& p : parts) {
        char type[8];
        std::snprintf(type, sizeof type, "%x", p.type);
        text += std::to_string(p.number) + ": start=" + std::to_string(p.start) +
                " size=" + std::to_string(p.size) + " type=" + type + (p.boot ? " boot" : "") +
                "\n";
    }
    return text;
}

// One entry of a GUID partition table as sfdisk reads it.
struct SfdiskGptEntry {
    int number = 0;
    std::uint64_t start = 0;  // sectors
    std::uint64_t size = 0;
    std::string type;  // the type GUID, upper case
    std::string uuid;
    std::string name;
};

// The entries of `sfdisk --json` output for a GPT disk; empty for anything
// else.
inline std::vector<SfdiskGptEntry> ParseSfdiskGpt(const std::string& json) {
    std::vector<SfdiskGptEntry> out;
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("partitiontable")) return out;
    const auto& table = parsed["partitiontable"];
    if (table.value("label", "") != "gpt" || !table.contains("partitions")) return out;
    for (const auto& p : table["partitions"]) {
        const std::string node = p["node"].get<std::string>();
        out.push_back({std::stoi(node.substr(node.find_last_not_of("0123456789") + 1)),
                       p["start"].get<std::uint64_t>(), p["size"].get<std::uint64_t>(),
                       p["type"].get<std::string>(), p["uuid"].get<std::string>(),
                       p.value("name", std::string())});
    }
    return out;
}

inline std::vector<SfdiskGptEntry> SfdiskGptRead(const std::string& image) {
    return ParseSfdiskGpt(RunShell("sfdisk --json " + Quote(image)).out);
}

// sgdisk's verdict on a GPT image: empty when it finds no problems.
inline std::string SgdiskProblems(const std::string& image) {
    const CommandResult r = RunShell("sgdisk -v " + Quote(image));
    if (r.exitCode == 0 && r.out.find("No problems found") != std::string::npos) return {};
    return r.out + r.err;
}

}  // namespace mosswick::testing
