/*
 * Finds which label a disk holds by asking label drivers in a fixed order, and gives the codecs an
 * open drive as a byte reader. ReadPartitionTable describes the drive and checks its size and
 * whole-disk signature before handing a view of it to DecodePartitionTable. WithPlannedWrites lays
 * planned sectors over real reads, so PartitionsAfterWrites can decode the disk as it will read
 * after a change, falling back to the caller's list when that fails.
 */
#include "disk/partition_table.h"

#include <algorithm>
#include <cerrno>

#include "disk/drive.h"
#include "disk/gpt_table.h"
#include "disk/mbr_table.h"

namespace mosswick {

const char* LabelName(Label label) {
    switch (label) {
        case Label::Dos: return "dos";
        case Label::Gpt: return "gpt";
    }
    // A value outside the enum falls through the switch and gets an empty name.
    return "";
}

namespace {

Status DecodeGpt(const DiskView& disk, std::unique_ptr<PartitionTable>& out) {
    std::unique_ptr<GptTable> gpt;
    if (Status decoded = GptTable::Decode(disk, gpt); decoded.Failed()) return decoded;
    out = std::move(gpt);
    return {};
}

Status DecodeDos(const DiskView& disk, std::unique_ptr<PartitionTable>& out) {
    std::unique_ptr<MbrTable> dos;
    if (Status decoded = MbrTable::Decode(disk, dos); decoded.Failed()) return decoded;
    out = std::move(dos);
    return {};
}

// The dos claim accepts every disk, so its driver has to stay last in kLabelDrivers or no later
// label would ever be tried.
bool AnyDisk(const DiskView&) { return true; }

// The label drivers, asked in this order; the first that claims a disk
// decodes it. gpt claims a disk by its protective MBR, or by a GPT header
// where sector 0 holds no partition; dos claims every other disk: it reads
// a blank one as an empty table.
struct LabelDriver {
    Label label;
    bool (*claims)(const DiskView& disk);
    Status (*decode)(const DiskView& disk, std::unique_ptr<PartitionTable>& out);
};
// Gpt is asked before Dos because the dos driver claims anything.
constexpr LabelDriver kLabelDrivers[] = {
    {Label::Gpt, &GptTable::Claims, &DecodeGpt},
    {Label::Dos, &AnyDisk, &DecodeDos},
};

}  // namespace

// The base repair plans nothing and succeeds; a label with damage to mend overrides this.
Status PartitionTable::PlanRepair(const DiskView&, WritePlan& out) const {
    out = WritePlan{};
    return {};
}

Status DecodePartitionTable(const DiskView& disk, std::unique_ptr<PartitionTable>& out) {
    // Cleared first so that a failed decode leaves the caller holding null.
    out.reset();
    for (const LabelDriver& driver : kLabelDrivers)
        if (driver.claims(disk)) return driver.decode(disk, out);
    // Returned only when no driver claims the disk; the scan checks for this code when it looks
    // for a GPT label.
    return Status::Error(EMEDIUMTYPE);
}

DiskView ViewOf(Drive& drive, const DriveInfo& info) {
    DiskView view;
    view.size = info.size;
    view.sectorSize = info.sectorSize;
    // The reader holds a reference to the drive, so the view must not outlive it; a read that ends
    // short gives ENODATA.
    view.read = [&drive](std::uint64_t offset, std::span<std::byte> buffer) {
        std::size_t done = 0;
        const Status read = drive.ReadAt(offset, buffer, done);
        if (read.Failed()) return read.code;
        return done == buffer.size() ? 0 : ENODATA;
    };
    return view;
}

Status ReadPartitionTable(Drive& drive, std::unique_ptr<PartitionTable>& out) {
    out.reset();
    DriveInfo info;
    if (Status described = drive.Describe(info); described.Failed()) return described;
    if (info.size < info.sectorSize) return Status::Error(ENODATA);
    if (Status whole = drive.CheckWholeDisk(); whole.Failed()) return whole;
    return DecodePartitionTable(ViewOf(drive, info), out);
}

ByteReader WithPlannedWrites(const ByteReader& disk, const std::vector<PlannedSector>& writes) {
    // The writes are held by reference and must outlive the reader; later writes overwrite earlier
    // ones where they overlap.
    return [disk, &writes](std::uint64_t offset, std::span<std::byte> buffer) {
        if (const int rc = disk(offset, buffer); rc != 0) return rc;
        for (const PlannedSector& write : writes) {
            const std::uint64_t end = write.offset + write.bytes.size();
            // Example: a read of 512 bytes at offset 512 and a 1024-byte write at 0 give from 512
            // and to 1024, so write bytes 512 to 1023 land in buffer bytes 0 to 511.
            if (write.offset >= offset + buffer.size() || end <= offset) continue;
            const std::uint64_t from = std::max(offset, write.offset);
            const std::uint64_t to = std::min<std::uint64_t>(offset + buffer.size(), end);
            std::copy(write.bytes.begin() + static_cast<std::ptrdiff_t>(from - write.offset),
                      write.bytes.begin() + static_cast<std::ptrdiff_t>(to - write.offset),
                      buffer.begin() + static_cast<std::ptrdiff_t>(from - offset));
        }
        return 0;
    };
}

std::vector<NumberedPartition> PartitionsAfterWrites(
    const DiskView& disk, const std::vector<PlannedSector>& writes,
    const std::vector<NumberedPartition>& fallback) {
    DiskView view = disk;
    view.read = WithPlannedWrites(disk.read, writes);
    std::unique_ptr<PartitionTable> table;
    if (DecodePartitionTable(view, table).Failed()) return fallback;
    return table->Partitions();
}

}  // namespace mosswick
