#include "disk/partition_table.h"

#include <algorithm>
#include <cerrno>

#include "disk/drive.h"
#include "disk/mbr_table.h"

namespace mosswick {

const char* LabelName(Label label) {
    switch (label) {
        case Label::Dos: return "dos";
        case Label::Gpt: return "gpt";
    }
    return "";
}

namespace {

Status DecodeDos(const DiskView& disk, std::unique_ptr<PartitionTable>& out) {
    std::unique_ptr<MbrTable> dos;
    if (Status decoded = MbrTable::Decode(disk, dos); decoded.Failed()) return decoded;
    out = std::move(dos);
    return {};
}

bool AnyDisk(const DiskView&) { return true; }

// The label drivers, asked in this order; the first that claims a disk
// decodes it. dos claims every disk: it reads a blank one as an empty
// table and refuses the others it cannot read (a GPT disk by its
// protective entry).
struct LabelDriver {
    Label label;
    bool (*claims)(const DiskView& disk);
    Status (*decode)(const DiskView& disk, std::unique_ptr<PartitionTable>& out);
};
constexpr LabelDriver kLabelDrivers[] = {
    {Label::Dos, &AnyDisk, &DecodeDos},
};

}  // namespace

Status DecodePartitionTable(const DiskView& disk, std::unique_ptr<PartitionTable>& out) {
    out.reset();
    for (const LabelDriver& driver : kLabelDrivers)
        if (driver.claims(disk)) return driver.decode(disk, out);
    return Status::Error(EMEDIUMTYPE);
}

DiskView ViewOf(Drive& drive, const DriveInfo& info) {
    DiskView view;
    view.size = info.size;
    view.sectorSize = info.sectorSize;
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

std::vector<NumberedPartition> PartitionsAfterWrites(
    const DiskView& disk, const std::vector<PlannedSector>& writes,
    const std::vector<NumberedPartition>& fallback) {
    DiskView view = disk;
    view.read = [&disk, &writes](std::uint64_t offset, std::span<std::byte> buffer) {
        if (const int rc = disk.read(offset, buffer); rc != 0) return rc;
        for (const PlannedSector& write : writes) {
            const std::uint64_t end = write.offset + write.bytes.size();
            if (write.offset >= offset + buffer.size() || end <= offset) continue;
            const std::uint64_t from = std::max(offset, write.offset);
            const std::uint64_t to = std::min<std::uint64_t>(offset + buffer.size(), end);
            std::copy(write.bytes.begin() + static_cast<std::ptrdiff_t>(from - write.offset),
                      write.bytes.begin() + static_cast<std::ptrdiff_t>(to - write.offset),
                      buffer.begin() + static_cast<std::ptrdiff_t>(from - offset));
        }
        return 0;
    };
    std::unique_ptr<PartitionTable> table;
    if (DecodePartitionTable(view, table).Failed()) return fallback;
    return table->Partitions();
}

}  // namespace mosswick
