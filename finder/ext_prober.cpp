// ext2/3/4: the superblock 1024 bytes into the volume, and its backups at
// the start of later block groups. A backup names its group
// (s_block_group_nr), which gives its distance from the volume's start.
#include <string_view>

#include "disk/boot_records.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"

namespace mosswick::finder {
namespace {

std::string_view ExtName(const ExtSuperblock& super) {
    if ((super.featureIncompat.get() & ~kExt3IncompatKnown) != 0 ||
        (super.featureRoCompat.get() & ~kExt3RoCompatKnown) != 0)
        return "ext4";
    return (super.featureCompat.get() & kExtCompatHasJournal) != 0 ? "ext3" : "ext2";
}

bool IsPowerOf(std::uint64_t value, std::uint64_t base) {
    while (value > 1 && value % base == 0) value /= base;
    return value == 1;
}

// With sparse_super, only groups 0, 1 and the powers of 3, 5 and 7 hold a
// copy; sparse_super2 names its two in fields of its own.
bool GroupHoldsBackup(const ExtSuperblock& super, std::uint64_t group) {
    if ((super.featureCompat.get() & kExtCompatSparseSuper2) != 0 ||
        (super.featureRoCompat.get() & kExtRoCompatSparseSuper) == 0)
        return true;
    return group <= 1 || IsPowerOf(group, 3) || IsPowerOf(group, 5) || IsPowerOf(group, 7);
}

std::optional<Candidate> ProbeExt(const ProbeContext& ctx) {
    ReadBytes read = ReadExactly(ctx.reader, ctx.offset, sizeof(ExtSuperblock));
    if (read.outcome != ReadBytes::Outcome::Read) return std::nullopt;
    const auto super = ReadRecord<ExtSuperblock>(read.bytes);
    const std::uint32_t logBlockSize = super.logBlockSize.get();
    const bool blockSizeOk = logBlockSize <= 6;  // 1 KiB .. 64 KiB
    const std::uint64_t blockBytes = std::uint64_t{1024} << (blockSizeOk ? logBlockSize : 0);
    const std::uint64_t blocks =
        super.blocksCountLo.get() | ((super.featureIncompat.get() & kExtIncompat64Bit) != 0
                                         ? std::uint64_t{super.blocksCountHi.get()} << 32
                                         : 0);
    const std::uint64_t firstDataBlock = super.firstDataBlock.get();
    const std::uint64_t blocksPerGroup = super.blocksPerGroup.get();
    const std::uint64_t groups =
        blocksPerGroup != 0 && blocks > firstDataBlock
            ? (blocks - firstDataBlock + blocksPerGroup - 1) / blocksPerGroup
            : 0;
    const std::uint64_t group = super.blockGroupNr.get();

    Candidate found;
    found.fileSystem = std::string(ExtName(super));
    found.Record("block size", blockSizeOk);
    found.Record("first data block", firstDataBlock == (blockBytes == 1024 ? 1u : 0u));
    found.Record("blocks per group", blocksPerGroup != 0 && blocksPerGroup <= 8 * blockBytes);
    found.Record("block count", groups != 0);
    found.Record("inode count", super.inodesPerGroup.get() != 0 &&
                                    super.inodesCount.get() == super.inodesPerGroup.get() * groups);
    found.Record("group number", group < groups && GroupHoldsBackup(super, group));

    // Group 0's superblock is 1024 bytes in, whatever the block size; a
    // backup fills the first block of its group.
    const std::uint64_t distance =
        group == 0 ? kExtSuperblockOffset
                   : SatMul(SatAdd(SatMul(group, blocksPerGroup), firstDataBlock), blockBytes);
    found.Record("volume start", ctx.offset >= distance);
    found.start = ctx.offset >= distance ? ctx.offset - distance : 0;
    found.foundBy = group == 0 ? FoundBy::BootSector : FoundBy::Backup;
    found.foundAt = ctx.offset;

    found.volumeLength = SatMul(blocks, blockBytes);
    found.length = found.volumeLength;
    found.label = Utf8Field(std::string_view(super.volumeName, sizeof super.volumeName));
    return found;
}

// s_magic, in the sector of the primary superblock (1024 bytes in, whatever
// the block size) and of every backup.
constexpr Magic kMagics[] = {{"\x53\xEF", kExtSuperblockOffset + offsetof(ExtSuperblock, magic)}};

}  // namespace

extern const FsProber kExtProber{
    .name = "ext2/3/4",
    .magics = kMagics,
    .probeSector = ProbeExt,
    .firstMark = FirstMark::Superblock,
    .restore =
        {
            .primaryType = 0x83,
            .logicalType = 0x83,
            .gptType = kLinuxFileSystemGuid,
            .primaryHidden = HiddenSectorsRule::Start,
            .logicalHidden = HiddenSectorsRule::Zero,
            .backup = BackupPlace::BlockGroups,
            .bootCode = {},
            .length = LengthRule::GrowToGrid,
        },
    .look = PartitionLook::LinuxFileSystem,
};

}  // namespace mosswick::finder
