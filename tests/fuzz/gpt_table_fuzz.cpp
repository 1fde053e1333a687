// Fuzzes the gpt label driver: the decoder of both copies, the write
// planner and the repair, over a disk held in memory.
//
// Input: 1 byte that picks the sector size (even: 512, odd: 4096), 8 bytes
// of disk size in sectors, 4 bytes saying how many of the input's sectors
// are the disk's first ones; the rest of the input's sectors are its last
// ones, and everything between reads as zeros. So a seed is a real GPT's
// head and tail. Writes go to an overlay. Besides "no crash, no hang", it
// checks:
//   - a decoded table's entries lie in its usable range, none overlapping;
//   - an undamaged table written back unchanged plans no write;
//   - clearing the entry that starts last plans writes that read back as
//     the table without it, undamaged;
//   - a repair that is planned reads back undamaged, with the same entries.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "disk/gpt_table.h"

using namespace mosswick;

namespace {

struct FuzzDisk {
    std::uint32_t sectorSize = 512;
    std::uint64_t sectors = 0;
    std::vector<std::byte> head, tail;  // whole sectors
    std::map<std::uint64_t, std::vector<std::byte>> overlay;

    void ReadSector(std::uint64_t s, std::byte* out) const {
        if (const auto it = overlay.find(s); it != overlay.end()) {
            std::memcpy(out, it->second.data(), sectorSize);
            return;
        }
        const std::uint64_t headSectors = head.size() / sectorSize;
        const std::uint64_t tailSectors = tail.size() / sectorSize;
        if (s < headSectors)
            std::memcpy(out, head.data() + s * sectorSize, sectorSize);
        else if (s + tailSectors >= sectors && s >= headSectors)
            std::memcpy(out, tail.data() + (s + tailSectors - sectors) * sectorSize, sectorSize);
        else
            std::memset(out, 0, sectorSize);
    }

    int Read(std::uint64_t offset, std::span<std::byte> buffer) const {
        if (offset % sectorSize || buffer.size() % sectorSize) std::abort();  // whole sectors only
        if (offset / sectorSize + buffer.size() / sectorSize > sectors) return ENODATA;
        for (std::size_t done = 0; done < buffer.size(); done += sectorSize)
            ReadSector(offset / sectorSize + done / sectorSize, buffer.data() + done);
        return 0;
    }

    DiskView View() const {
        DiskView view;
        view.size = sectors * sectorSize;
        view.sectorSize = sectorSize;
        view.read = [this](std::uint64_t o, std::span<std::byte> b) { return Read(o, b); };
        return view;
    }

    void Apply(const WritePlan& plan) {
        for (const PlannedSector& s : plan.sectors) {
            if (s.offset % sectorSize || s.bytes.size() != sectorSize ||
                s.offset / sectorSize >= sectors)
                std::abort();
            overlay[s.offset / sectorSize] = s.bytes;
        }
    }
};

void CheckAt(bool condition, const char* what, int line) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
    std::abort();
}
#define Check(condition) CheckAt((condition), #condition, __LINE__)

void CheckEntries(const GptTable& table) {
    const std::vector<TableEntry> entries = table.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TableEntry& e = entries[i];
        Check(e.length > 0 && e.start >= table.UsableStart() && e.End() <= table.UsableEnd());
        Check(e.number == e.slot + 1);
        for (std::size_t j = 0; j < i; ++j)
            Check(entries[j].slot < e.slot &&
                  (entries[j].End() <= e.start || e.End() <= entries[j].start));
    }
}

bool SamePlaces(const std::vector<TableEntry>& a, const std::vector<TableEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].slot != b[i].slot || a[i].start != b[i].start || a[i].length != b[i].length ||
            a[i].typeGuid != b[i].typeGuid || a[i].uniqueGuid != b[i].uniqueGuid)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kPrefix = 1 + 8 + 4;
    if (size < kPrefix) return 0;
    FuzzDisk disk;
    disk.sectorSize = data[0] % 2 ? 4096 : 512;
    std::uint64_t sectors = 0;
    std::uint32_t headSectors = 0;
    std::memcpy(&sectors, data + 1, 8);
    std::memcpy(&headSectors, data + 9, 4);
    disk.sectors = sectors % (std::uint64_t(1) << 40);
    const std::size_t body = (size - kPrefix) / disk.sectorSize;
    const std::size_t head = std::min<std::size_t>(headSectors, body);
    const auto* bytes = reinterpret_cast<const std::byte*>(data + kPrefix);
    disk.head.assign(bytes, bytes + head * disk.sectorSize);
    disk.tail.assign(bytes + head * disk.sectorSize, bytes + body * disk.sectorSize);

    if (!GptTable::Claims(disk.View())) return 0;
    std::unique_ptr<GptTable> table;
    if (GptTable::Decode(disk.View(), table).Failed()) return 0;
    Check(table != nullptr);
    CheckEntries(*table);
    const std::vector<TableEntry> entries = table->Entries();

    if (table->Damage().Any()) {
        WritePlan plan;
        Check(table->PlanWrite(disk.View(), plan).code == EINVAL && plan.sectors.empty());
        if (table->PlanRepair(disk.View(), plan).Failed()) return 0;
        Check(!plan.sectors.empty());
        disk.Apply(plan);
        std::unique_ptr<GptTable> repaired;
        Check(GptTable::Decode(disk.View(), repaired).Ok());
        Check(!repaired->Damage().Any());
        Check(SamePlaces(repaired->Entries(), entries));
        return 0;
    }

    WritePlan same;
    Check(table->PlanWrite(disk.View(), same).Ok());
    Check(same.sectors.empty());
    if (entries.empty()) return 0;
    const TableEntry* last = &entries[0];
    for (const TableEntry& e : entries)
        if (e.start > last->start) last = &e;
    const int erased = last->slot;
    GptTable next = *table;
    next.ClearEntry(erased);
    WritePlan plan;
    Check(next.PlanWrite(disk.View(), plan).Ok());
    disk.Apply(plan);
    std::unique_ptr<GptTable> after;
    Check(GptTable::Decode(disk.View(), after).Ok());
    Check(!after->Damage().Any());
    std::vector<TableEntry> want;
    for (const TableEntry& e : entries)
        if (e.slot != erased) want.push_back(e);
    Check(SamePlaces(after->Entries(), want));
    return 0;
}
