// Fuzzes the MBR/EBR decoder and the write planner over an in-memory disk.
//
// Input: 8 bytes of disk size in sectors, then sector contents. The disk is
// the size given; sector s reads as input sector (s mod n), so a table can
// point anywhere and still land on bytes the fuzzer controls. Writes go to
// an overlay. Besides "no crash, no hang", it checks:
//   - a decoded record keeps the record's rules (count, numbering, zeros);
//   - writing a decoded record back unchanged plans no write at all (a
//     blank disk: just its first table);
//   - erasing the last partition (as the erase action changes the record)
//     is always accepted, and reads back as the changed record.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "disk/mbr_codec.h"

using namespace mosswick;

namespace {

constexpr std::uint32_t kSector = 512;

struct FuzzDisk {
    std::vector<std::byte> base;  // whole sectors
    std::uint64_t sectors = 0;
    std::map<std::uint64_t, std::vector<std::byte>> overlay;

    int Read(std::uint64_t offset, std::span<std::byte> buffer) const {
        if (offset % kSector || buffer.size() % kSector) std::abort();  // the codec reads sectors
        if (offset / kSector + buffer.size() / kSector > sectors) return ENODATA;
        for (std::size_t done = 0; done < buffer.size(); done += kSector) {
            std::uint64_t s = offset / kSector + done / kSector;
            auto it = overlay.find(s);
            const std::byte* from = it != overlay.end()
                                        ? it->second.data()
                                        : base.data() + (s % (base.size() / kSector)) * kSector;
            std::memcpy(buffer.data() + done, from, kSector);
        }
        return 0;
    }

    DiskView View() const {
        DiskView view;
        view.size = sectors * kSector;
        view.sectorSize = kSector;
        view.read = [this](std::uint64_t o, std::span<std::byte> b) { return Read(o, b); };
        return view;
    }
};

void CheckAt(bool condition, const char* what, int line) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
    std::abort();
}
#define Check(condition) CheckAt((condition), #condition, __LINE__)

bool IsZero(const PARTITION_INFORMATION& e) {
    static const PARTITION_INFORMATION zero{};
    return std::memcmp(&e, &zero, sizeof e) == 0;
}

void CheckRecordRules(const DecodedLayout& layout) {
    const auto& r = layout.record;
    Check(r.PartitionCount == 4 * layout.tableSectors.size());
    Check(r.PartitionCount >= 4 && r.PartitionCount <= kLayoutEntries);
    std::uint32_t number = 0;
    for (std::uint32_t i = 0; i < kLayoutEntries; ++i) {
        const auto& e = r.PartitionEntry[i];
        if (i >= r.PartitionCount || !HoldsPartition(e)) {
            Check(IsZero(e));
            continue;
        }
        Check(e.PartitionLength > 0 && e.StartingOffset > 0 && !e.RewritePartition);
        if (IsContainerType(e.PartitionType))
            Check(e.PartitionNumber == 0);
        else
            Check(e.PartitionNumber == ++number && e.RecognizedPartition);
    }
}

bool SamePlace(const PARTITION_INFORMATION& a, const PARTITION_INFORMATION& b) {
    const bool emptyA = !HoldsPartition(a);
    const bool emptyB = !HoldsPartition(b);
    if (emptyA || emptyB) return emptyA && emptyB;
    return a.StartingOffset == b.StartingOffset && a.PartitionLength == b.PartitionLength &&
           a.PartitionType == b.PartitionType && a.BootIndicator == b.BootIndicator;
}

// The erase action's change: clear the last data entry b, and for b = 4n
// the container entry that leads to its group, dropping the group.
bool EraseLast(DRIVE_LAYOUT_INFORMATION& r) {
    int b = -1;
    for (std::uint32_t i = 0; i < r.PartitionCount; ++i)
        if (r.PartitionEntry[i].PartitionNumber != 0) b = static_cast<int>(i);
    if (b < 0) return false;
    // Only a logical drive in slot 0 of the last group is erased the group way.
    if (b % 4 == 0 && b != 0 && static_cast<std::uint32_t>(b) + 4 != r.PartitionCount) return false;
    auto clear = [&](int i) {
        r.PartitionEntry[i] = PARTITION_INFORMATION{};
        r.PartitionEntry[i].RewritePartition = 1;
    };
    clear(b);
    if (b % 4 == 0 && b != 0) {
        int link = b == 4 ? -1 : b - 3;
        if (b == 4) {
            for (int i = 0; i < 4; ++i)
                if (IsContainerType(r.PartitionEntry[i].PartitionType)) link = i;
        }
        if (link < 0 || !IsContainerType(r.PartitionEntry[link].PartitionType)) return false;
        clear(link);
        r.PartitionCount = static_cast<std::uint32_t>(b);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 + kSector) return 0;
    FuzzDisk disk;
    std::uint64_t sectors = 0;
    std::memcpy(&sectors, data, 8);
    disk.sectors = 1 + sectors % (std::uint64_t(1) << 33);
    std::size_t body = (size - 8) / kSector * kSector;
    disk.base.assign(reinterpret_cast<const std::byte*>(data + 8),
                     reinterpret_cast<const std::byte*>(data + 8 + body));

    DecodedLayout layout;
    if (DecodeDriveLayout(disk.View(), layout) != 0) return 0;
    CheckRecordRules(layout);

    DRIVE_LAYOUT_INFORMATION same = layout.record;
    for (auto& e : same.PartitionEntry) e.RewritePartition = 1;
    std::vector<SectorWrite> writes;
    Check(PlanLayoutWrite(disk.View(), layout, same, writes) == 0);
    // A blank disk gets its first table; a disk with one is left alone.
    std::vector<std::byte> first(kSector);
    Check(disk.Read(0, first) == 0);
    bool hasTable = first[510] == std::byte{0x55} && first[511] == std::byte{0xAA};
    Check(writes.size() == (hasTable ? 0u : 1u));

    DRIVE_LAYOUT_INFORMATION erased = layout.record;
    if (!EraseLast(erased)) return 0;
    Check(PlanLayoutWrite(disk.View(), layout, erased, writes) == 0);
    for (auto& w : writes) {
        Check(w.offset % kSector == 0 && w.bytes.size() == kSector);
        disk.overlay[w.offset / kSector] = w.bytes;
    }
    DecodedLayout after;
    Check(DecodeDriveLayout(disk.View(), after) == 0);
    CheckRecordRules(after);
    Check(after.record.PartitionCount == erased.PartitionCount);
    for (std::uint32_t i = 0; i < erased.PartitionCount; ++i)
        Check(SamePlace(after.record.PartitionEntry[i], erased.PartitionEntry[i]));
    return 0;
}
