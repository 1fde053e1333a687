#include "platform/mountinfo.h"

#include <sstream>

namespace mosswick {

namespace {

// mountinfo escapes blank, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view s) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && isOctal(s[i + 1]) && isOctal(s[i + 2]) &&
            isOctal(s[i + 3])) {
            out.push_back(
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

std::optional<MountEntry> ParseLine(const std::string& line) {
    // ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (f.size() < 6 || dash + 2 >= f.size()) return std::nullopt;
    auto dev = ParseDevNumber(f[2]);
    if (!dev) return std::nullopt;
    return MountEntry{*dev, Unescape(f[3]), Unescape(f[4]), f[dash + 1], Unescape(f[dash + 2])};
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);)
        if (auto entry = ParseLine(line)) entries.push_back(std::move(*entry));
    return entries;
}

MountTable::MountTable(std::vector<MountEntry> entries, SourceResolver resolve)
    : entries_(std::move(entries)), resolve_(std::move(resolve)) {
    if (!resolve_) resolve_ = BlockDeviceNumberOf;
}

MountTable MountTable::Read(const SystemReader& reader) {
    auto text = reader.ReadText("/proc/self/mountinfo");
    return MountTable(text ? ParseMountInfo(*text) : std::vector<MountEntry>{});
}

std::optional<DevNumber> MountTable::DeviceOf(const MountEntry& entry) const {
    // Block-backed file systems report the device itself; others (btrfs,
    // some FUSE mounts) an anonymous 0:N, and then only the source says.
    if (entry.dev.major != 0) return entry.dev;
    if (entry.source.empty() || entry.source.front() != '/') return std::nullopt;
    return resolve_(entry.source);
}

const MountEntry* MountTable::FindDevice(DevNumber dev) const {
    for (const auto& entry : entries_) {
        if (entry.dev == dev) return &entry;
        if (entry.source.empty() || entry.source.front() != '/') continue;
        if (resolve_(entry.source) == dev) return &entry;
    }
    return nullptr;
}

std::optional<DevNumber> MountTable::RootDevice() const {
    const MountEntry* top = nullptr;
    for (const auto& entry : entries_)
        if (entry.mountPoint == "/") top = &entry;
    return top ? DeviceOf(*top) : std::nullopt;
}

}  // namespace mosswick
