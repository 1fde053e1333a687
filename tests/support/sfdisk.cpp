/*
 * Builds disk images with the shell tools truncate and sfdisk, and reads a table back through
 * sfdisk's JSON output into SfdiskPartition records that DumpText turns into comparable lines.
 * MakeImage runs its two commands in order and stops at the first failure; SfdiskRead turns every
 * failure into an empty result, so a test sees "no table" rather than an exception.
 */
#include "tests/support/sfdisk.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace mosswick::testing {

// truncate makes a sparse file of `bytes`; a failed truncate is returned without running sfdisk,
// and an empty script stops here with a plain zeroed image.
CommandResult MakeImage(const std::string& path, std::uint64_t bytes, const std::string& script) {
    CommandResult r = RunShell("truncate -s " + std::to_string(bytes) + " " + Quote(path));
    if (r.exitCode != 0 || script.empty()) return r;
    // printf expands the script's escapes before sfdisk reads it from the pipe; --no-reread and
    // --no-tell-kernel keep sfdisk from asking the kernel about a plain image file.
    return RunShell("printf " + Quote(script) + " | sfdisk --no-reread --no-tell-kernel -q " +
                    Quote(path));
}

// A nonzero exit, unparseable JSON or no "partitiontable" key all give an empty vector and leave
// `*id` untouched.
std::vector<SfdiskPartition> SfdiskRead(const std::string& image, std::uint32_t* id) {
    std::vector<SfdiskPartition> parts;
    const CommandResult r = RunShell("sfdisk --json " + Quote(image));
    if (r.exitCode != 0) return parts;
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    const auto json = nlohmann::json::parse(r.out, nullptr, false);
    if (json.is_discarded() || !json.contains("partitiontable")) return parts;
    const auto& table = json["partitiontable"];
    if (id)
        *id = static_cast<std::uint32_t>(std::stoul(table["id"].get<std::string>(), nullptr, 16));
    if (!table.contains("partitions")) return parts;
    for (const auto& p : table["partitions"]) {
        SfdiskPartition part;
        const std::string node = p["node"].get<std::string>();
        // The number is the node's trailing digits: for "/tmp/d.img5" the last non-digit is 'g',
        // so the substring after it is "5" and the number is 5.
        part.number = std::stoi(node.substr(node.find_last_not_of("0123456789") + 1));
        part.start = p["start"].get<std::uint64_t>();
        part.size = p["size"].get<std::uint64_t>();
        // sfdisk gives the type as a hex string, so "83" becomes 0x83.
        part.type = static_cast<unsigned>(std::stoul(p["type"].get<std::string>(), nullptr, 16));
        part.boot = p.contains("bootable") && p["bootable"].get<bool>();
        parts.push_back(part);
    }
    return parts;
}

std::string DumpText(const std::vector<SfdiskPartition>& parts) {
    std::string text;
    for (const auto& p : parts) {
        char type[8];
        // Printed back in hex without a prefix, so 0x83 reads "83" as it did in the JSON.
        std::snprintf(type, sizeof type, "%x", p.type);
        text += std::to_string(p.number) + ": start=" + std::to_string(p.start) +
                " size=" + std::to_string(p.size) + " type=" + type + (p.boot ? " boot" : "") +
                "\n";
    }
    return text;
}

}  // namespace mosswick::testing
