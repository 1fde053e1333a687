/*
 * Parses mountinfo text with libmount into MountEntry values and answers device lookups over them.
 * ParseMountInfo feeds the text to libmount through an in-memory stream. MountTable keeps the
 * entries and a resolver that maps an absolute source path to a device number, BlockDeviceNumberOf
 * by default. FindDevice and RootDevice fall back on the resolver when an entry's own device
 * number does not decide.
 */
#include "platform/mountinfo.h"

#include <libmount.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <memory>

namespace mosswick {

namespace {

// One deleter type serves all three handles, so each unique_ptr below frees its handle with the
// matching libmount or stdio call.
struct Release {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
    void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
    void operator()(FILE* file) const { std::fclose(file); }
};
using TablePtr = std::unique_ptr<libmnt_table, Release>;
using IterPtr = std::unique_ptr<libmnt_iter, Release>;
using FilePtr = std::unique_ptr<FILE, Release>;

// libmount getters may return null; that becomes an empty string.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

// A line that does not parse is left out; the others still count.
int SkipBrokenLine(libmnt_table*, const char*, int) { return 1; }

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    // Empty text gives no entries without touching libmount.
    if (text.empty()) return entries;
    // libmount parses a stream; the text becomes one.
    std::string buffer(text);
    // fmemopen needs a writable buffer that outlives the stream; `buffer` is declared first, so it
    // is destroyed after the stream closes.
    const FilePtr stream(::fmemopen(buffer.data(), buffer.size(), "r"));
    const TablePtr table(mnt_new_table());
    const IterPtr iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!stream || !table || !iter) return entries;
    mnt_table_set_parser_errcb(table.get(), SkipBrokenLine);
    // A failed parse returns the still-empty list, even if some lines had parsed.
    if (mnt_table_parse_stream(table.get(), stream.get(), "mountinfo") != 0) return entries;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
        const dev_t dev = mnt_fs_get_devno(fs);
        // mnt_fs_get_devno packs major and minor into one dev_t, so they are split here.
        entries.push_back({DevNumber{::major(dev), ::minor(dev)}, Text(mnt_fs_get_root(fs)),
                           Text(mnt_fs_get_target(fs)), Text(mnt_fs_get_fstype(fs)),
                           Text(mnt_fs_get_source(fs))});
    }
    return entries;
}

MountTable::MountTable(std::vector<MountEntry> entries, SourceResolver resolve)
    : entries_(std::move(entries)), resolve_(std::move(resolve)) {
    if (!resolve_) resolve_ = BlockDeviceNumberOf;
}

MountTable MountTable::Read(const SystemReader& reader) {
    auto text = reader.ReadText("/proc/self/mountinfo");
    // An unreadable mountinfo gives an empty table, so every lookup finds nothing.
    return MountTable(text ? ParseMountInfo(*text) : std::vector<MountEntry>{});
}

std::optional<DevNumber> MountTable::DeviceOf(const MountEntry& entry) const {
    // Block-backed file systems report the device itself; others (btrfs,
    // some FUSE mounts) an anonymous 0:N, and then only the source says.
    if (entry.dev.major != 0) return entry.dev;
    // Only absolute paths are resolved; sources such as "tmpfs" or "server:/export" give no
    // device.
    if (entry.source.empty() || entry.source.front() != '/') return std::nullopt;
    return resolve_(entry.source);
}

const MountEntry* MountTable::FindDevice(DevNumber dev) const {
    for (const auto& entry : entries_) {
        // The entry's own number is checked before its source, and the first entry in table order
        // that matches either way wins.
        if (entry.dev == dev) return &entry;
        if (entry.source.empty() || entry.source.front() != '/') continue;
        if (resolve_(entry.source) == dev) return &entry;
    }
    return nullptr;
}

std::optional<DevNumber> MountTable::RootDevice() const {
    const MountEntry* top = nullptr;
    // The last "/" entry is kept, because mountinfo lists a mount stacked on "/" after the one it
    // covers.
    for (const auto& entry : entries_)
        if (entry.mountPoint == "/") top = &entry;
    return top ? DeviceOf(*top) : std::nullopt;
}

}  // namespace mosswick
