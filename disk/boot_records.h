// The on-disk boot records the tool reads and writes: the MBR/EBR sector
// and its partition entries, the FAT boot sector (FAT32 and FAT12/16
// extensions) with the FAT32 FSInfo sector, the NTFS boot sector, the exFAT
// boot sector, the ext2/3/4 superblock and the Linux swap header.
//
// Every record is made of byte arrays and little-endian fields only
// (disk/le_fields.h), so its size and every offset below are those of the
// medium; the static_asserts hold them there. Field names follow the
// documents each file system is known by (Microsoft's FAT and exFAT
// references, the Linux ext4 superblock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/le_fields.h"

namespace mosswick {

// The field comments stay in the columns the documents list the fields in.
// clang-format off

inline constexpr std::uint16_t kBootSignature = 0xAA55;  // bytes 0x55 0xAA at 510

// ---------------------------------------------------------------- MBR / EBR

struct MbrPartitionEntry {
    std::uint8_t bootIndicator;  // 0x80 active, 0x00 not
    std::uint8_t startChs[3];
    std::uint8_t type;
    std::uint8_t endChs[3];
    LeU32 startSector;  // relative to the table sector's base
    LeU32 sectorCount;
};
static_assert(sizeof(MbrPartitionEntry) == 16);
static_assert(offsetof(MbrPartitionEntry, type) == 4);
static_assert(offsetof(MbrPartitionEntry, startSector) == 8);
static_assert(offsetof(MbrPartitionEntry, sectorCount) == 12);

// The MBR and every EBR share this layout; an EBR leaves the boot code and
// disk signature unused.
struct MbrSector {
    std::uint8_t bootCode[440];
    LeU32 diskSignature;
    LeU16 reserved;
    MbrPartitionEntry entries[4];
    LeU16 signature;  // kBootSignature
};
static_assert(sizeof(MbrSector) == 512);
static_assert(offsetof(MbrSector, diskSignature) == 440);
static_assert(offsetof(MbrSector, entries) == 446);
static_assert(offsetof(MbrSector, signature) == 510);

// ---------------------------------------------------------------- FAT

// The BIOS parameter block every FAT volume starts with (bytes 0-35).
struct FatBpb {
    std::uint8_t jumpBoot[3];
    char oemName[8];
    LeU16 bytesPerSector;            // BPB_BytsPerSec
    std::uint8_t sectorsPerCluster;  // BPB_SecPerClus
    LeU16 reservedSectors;           // BPB_RsvdSecCnt
    std::uint8_t numFats;            // BPB_NumFATs
    LeU16 rootEntryCount;            // BPB_RootEntCnt, 0 on FAT32
    LeU16 totalSectors16;            // BPB_TotSec16, 0 when TotSec32 holds the count
    std::uint8_t media;              // BPB_Media
    LeU16 fatSize16;                 // BPB_FATSz16, 0 on FAT32
    LeU16 sectorsPerTrack;           // BPB_SecPerTrk
    LeU16 numHeads;                  // BPB_NumHeads
    LeU32 hiddenSectors;             // BPB_HiddSec: the volume's start on its disk
    LeU32 totalSectors32;            // BPB_TotSec32
};
static_assert(sizeof(FatBpb) == 36);
static_assert(offsetof(FatBpb, bytesPerSector) == 11);
static_assert(offsetof(FatBpb, sectorsPerCluster) == 13);
static_assert(offsetof(FatBpb, reservedSectors) == 14);
static_assert(offsetof(FatBpb, numFats) == 16);
static_assert(offsetof(FatBpb, rootEntryCount) == 17);
static_assert(offsetof(FatBpb, totalSectors16) == 19);
static_assert(offsetof(FatBpb, media) == 21);
static_assert(offsetof(FatBpb, fatSize16) == 22);
static_assert(offsetof(FatBpb, hiddenSectors) == 28);
static_assert(offsetof(FatBpb, totalSectors32) == 32);

struct Fat32BootSector {
    FatBpb bpb;
    LeU32 fatSize32;         // BPB_FATSz32
    LeU16 extFlags;          // BPB_ExtFlags
    LeU16 fsVersion;         // BPB_FSVer
    LeU32 rootCluster;       // BPB_RootClus
    LeU16 fsInfoSector;      // BPB_FSInfo
    LeU16 backupBootSector;  // BPB_BkBootSec, usually 6
    std::uint8_t reserved[12];
    std::uint8_t driveNumber;
    std::uint8_t reserved1;
    std::uint8_t bootSignature;  // 0x29: the next three fields are valid
    LeU32 volumeId;
    char volumeLabel[11];
    char fileSystemType[8];  // BS_FilSysType, "FAT32   "
    std::uint8_t bootCode[420];
    LeU16 signature;
};
static_assert(sizeof(Fat32BootSector) == 512);
static_assert(offsetof(Fat32BootSector, fatSize32) == 36);
static_assert(offsetof(Fat32BootSector, rootCluster) == 44);
static_assert(offsetof(Fat32BootSector, fsInfoSector) == 48);
static_assert(offsetof(Fat32BootSector, backupBootSector) == 50);
static_assert(offsetof(Fat32BootSector, bootSignature) == 66);
static_assert(offsetof(Fat32BootSector, volumeId) == 67);
static_assert(offsetof(Fat32BootSector, volumeLabel) == 71);
static_assert(offsetof(Fat32BootSector, fileSystemType) == 82);
static_assert(offsetof(Fat32BootSector, bootCode) == 90);
static_assert(offsetof(Fat32BootSector, signature) == 510);

// FAT12 and FAT16 volumes: the same BPB, then a shorter extension.
struct Fat16BootSector {
    FatBpb bpb;
    std::uint8_t driveNumber;
    std::uint8_t reserved1;
    std::uint8_t bootSignature;
    LeU32 volumeId;
    char volumeLabel[11];
    char fileSystemType[8];  // "FAT16   ", "FAT12   " or "FAT     "
    std::uint8_t bootCode[448];
    LeU16 signature;
};
static_assert(sizeof(Fat16BootSector) == 512);
static_assert(offsetof(Fat16BootSector, bootSignature) == 38);
static_assert(offsetof(Fat16BootSector, volumeLabel) == 43);
static_assert(offsetof(Fat16BootSector, fileSystemType) == 54);
static_assert(offsetof(Fat16BootSector, bootCode) == 62);
static_assert(offsetof(Fat16BootSector, signature) == 510);

inline constexpr std::uint32_t kFsInfoLeadSignature = 0x41615252;    // "RRaA"
inline constexpr std::uint32_t kFsInfoStructSignature = 0x61417272;  // "rrAa"
inline constexpr std::uint32_t kFsInfoTrailSignature = 0xAA550000;

struct Fat32FsInfo {
    LeU32 leadSignature;  // kFsInfoLeadSignature
    std::uint8_t reserved1[480];
    LeU32 structSignature;  // kFsInfoStructSignature
    LeU32 freeCount;        // free clusters, 0xFFFFFFFF when unknown
    LeU32 nextFree;
    std::uint8_t reserved2[12];
    LeU32 trailSignature;  // kFsInfoTrailSignature
};
static_assert(sizeof(Fat32FsInfo) == 512);
static_assert(offsetof(Fat32FsInfo, structSignature) == 484);
static_assert(offsetof(Fat32FsInfo, freeCount) == 488);
static_assert(offsetof(Fat32FsInfo, nextFree) == 492);
static_assert(offsetof(Fat32FsInfo, trailSignature) == 508);

// ---------------------------------------------------------------- NTFS

struct NtfsBootSector {
    std::uint8_t jump[3];
    char oemId[8];  // "NTFS    "
    LeU16 bytesPerSector;
    std::uint8_t sectorsPerCluster;  // 0xF4..0xFF: 2^(256 - value) on large clusters
    LeU16 reservedSectors;           // 0
    std::uint8_t zero1[3];
    LeU16 unused1;
    std::uint8_t media;
    LeU16 zero2;
    LeU16 sectorsPerTrack;
    LeU16 numHeads;
    LeU32 hiddenSectors;
    LeU32 unused2;
    LeU32 unused3;
    LeU64 totalSectors;  // one less than the partition: the last sector holds the backup
    LeU64 mftCluster;
    LeU64 mftMirrorCluster;
    std::uint8_t clustersPerMftRecord;  // signed: negative n means 2^-n bytes
    std::uint8_t reserved0[3];
    std::uint8_t clustersPerIndexBuffer;
    std::uint8_t reserved1[3];
    LeU64 volumeSerial;
    LeU32 checksum;
    std::uint8_t bootCode[426];
    LeU16 signature;
};
static_assert(sizeof(NtfsBootSector) == 512);
static_assert(offsetof(NtfsBootSector, oemId) == 3);
static_assert(offsetof(NtfsBootSector, bytesPerSector) == 11);
static_assert(offsetof(NtfsBootSector, sectorsPerCluster) == 13);
static_assert(offsetof(NtfsBootSector, hiddenSectors) == 28);
static_assert(offsetof(NtfsBootSector, totalSectors) == 40);
static_assert(offsetof(NtfsBootSector, mftCluster) == 48);
static_assert(offsetof(NtfsBootSector, mftMirrorCluster) == 56);
static_assert(offsetof(NtfsBootSector, clustersPerMftRecord) == 64);
static_assert(offsetof(NtfsBootSector, clustersPerIndexBuffer) == 68);
static_assert(offsetof(NtfsBootSector, volumeSerial) == 72);
static_assert(offsetof(NtfsBootSector, bootCode) == 84);
static_assert(offsetof(NtfsBootSector, signature) == 510);

// The head of an MFT record ("FILE"), as far as a prober and the $Bitmap
// reader look at it.
struct NtfsFileRecordHeader {
    char magic[4];  // "FILE"
    LeU16 updateSequenceOffset;
    LeU16 updateSequenceCount;
    LeU64 logSequenceNumber;
    LeU16 sequenceNumber;
    LeU16 hardLinkCount;
    LeU16 firstAttributeOffset;
    LeU16 flags;
    LeU32 usedSize;
    LeU32 allocatedSize;
};
static_assert(sizeof(NtfsFileRecordHeader) == 32);
static_assert(offsetof(NtfsFileRecordHeader, updateSequenceOffset) == 4);
static_assert(offsetof(NtfsFileRecordHeader, updateSequenceCount) == 6);
static_assert(offsetof(NtfsFileRecordHeader, firstAttributeOffset) == 20);
static_assert(offsetof(NtfsFileRecordHeader, usedSize) == 24);

// The head of one attribute in an MFT record, with the two fields that
// follow it in the resident form (the value's length and place).
struct NtfsAttributeHeader {
    LeU32 type;                // kNtfsAttribute*; kNtfsAttributeEnd ends the list
    LeU32 length;              // of the whole attribute, header included
    std::uint8_t nonResident;  // 0: the value follows in the record
    std::uint8_t nameLength;
    LeU16 nameOffset;
    LeU16 flags;
    LeU16 attributeId;
};
static_assert(sizeof(NtfsAttributeHeader) == 16);
static_assert(offsetof(NtfsAttributeHeader, length) == 4);
static_assert(offsetof(NtfsAttributeHeader, nonResident) == 8);
static_assert(offsetof(NtfsAttributeHeader, nameLength) == 9);

// An attribute whose value lies in the MFT record itself.
struct NtfsResidentAttribute {
    NtfsAttributeHeader header;
    LeU32 valueLength;
    LeU16 valueOffset;  // from the attribute's start
    std::uint8_t indexedFlag;
    std::uint8_t padding;
};
static_assert(sizeof(NtfsResidentAttribute) == 24);
static_assert(offsetof(NtfsResidentAttribute, valueLength) == 16);
static_assert(offsetof(NtfsResidentAttribute, valueOffset) == 20);

// An attribute whose value lies in clusters described by a run list.
struct NtfsNonResidentAttribute {
    NtfsAttributeHeader header;
    LeU64 firstVcn;
    LeU64 lastVcn;
    LeU16 runListOffset;  // from the attribute's start
    LeU16 compressionUnit;
    std::uint8_t padding[4];
    LeU64 allocatedSize;
    LeU64 dataSize;
    LeU64 initializedSize;
};
static_assert(sizeof(NtfsNonResidentAttribute) == 64);
static_assert(offsetof(NtfsNonResidentAttribute, runListOffset) == 32);
static_assert(offsetof(NtfsNonResidentAttribute, dataSize) == 48);

inline constexpr std::uint32_t kNtfsAttributeData = 0x80;
inline constexpr std::uint32_t kNtfsAttributeVolumeName = 0x60;
inline constexpr std::uint32_t kNtfsAttributeEnd = 0xFFFFFFFF;
inline constexpr std::uint32_t kNtfsVolumeRecord = 3;  // $Volume's MFT record number

// ---------------------------------------------------------------- exFAT

struct ExfatBootSector {
    std::uint8_t jumpBoot[3];
    char fileSystemName[8];  // "EXFAT   "
    std::uint8_t mustBeZero[53];
    LeU64 partitionOffset;    // sectors from the start of the disk; 0 may mean "ignore"
    LeU64 volumeLength;       // sectors
    LeU32 fatOffset;          // sectors
    LeU32 fatLength;          // sectors
    LeU32 clusterHeapOffset;  // sectors
    LeU32 clusterCount;
    LeU32 firstClusterOfRootDirectory;
    LeU32 volumeSerialNumber;
    LeU16 fileSystemRevision;
    LeU16 volumeFlags;
    std::uint8_t bytesPerSectorShift;     // 9..12
    std::uint8_t sectorsPerClusterShift;  // bytesPerSectorShift + this <= 25
    std::uint8_t numberOfFats;            // 1 or 2
    std::uint8_t driveSelect;
    std::uint8_t percentInUse;
    std::uint8_t reserved[7];
    std::uint8_t bootCode[390];
    LeU16 bootSignature;
};
static_assert(sizeof(ExfatBootSector) == 512);
static_assert(offsetof(ExfatBootSector, fileSystemName) == 3);
static_assert(offsetof(ExfatBootSector, mustBeZero) == 11);
static_assert(offsetof(ExfatBootSector, partitionOffset) == 64);
static_assert(offsetof(ExfatBootSector, volumeLength) == 72);
static_assert(offsetof(ExfatBootSector, fatOffset) == 80);
static_assert(offsetof(ExfatBootSector, fatLength) == 84);
static_assert(offsetof(ExfatBootSector, clusterHeapOffset) == 88);
static_assert(offsetof(ExfatBootSector, clusterCount) == 92);
static_assert(offsetof(ExfatBootSector, firstClusterOfRootDirectory) == 96);
static_assert(offsetof(ExfatBootSector, volumeSerialNumber) == 100);
static_assert(offsetof(ExfatBootSector, fileSystemRevision) == 104);
static_assert(offsetof(ExfatBootSector, volumeFlags) == 106);
static_assert(offsetof(ExfatBootSector, bytesPerSectorShift) == 108);
static_assert(offsetof(ExfatBootSector, sectorsPerClusterShift) == 109);
static_assert(offsetof(ExfatBootSector, numberOfFats) == 110);
static_assert(offsetof(ExfatBootSector, percentInUse) == 112);
static_assert(offsetof(ExfatBootSector, bootCode) == 120);
static_assert(offsetof(ExfatBootSector, bootSignature) == 510);

// The main boot region is 12 sectors (boot sector, 8 extended boot sectors,
// OEM parameters, a reserved sector, and the checksum sector); the backup
// boot region follows at sector 12.
inline constexpr std::uint32_t kExfatBootRegionSectors = 12;
inline constexpr std::uint32_t kExfatChecksumSector = 11;

// A 32-byte entry of the root directory that holds the volume label.
struct ExfatVolumeLabelEntry {
    std::uint8_t entryType;       // kExfatVolumeLabelEntryType while in use
    std::uint8_t characterCount;  // 0..11
    LeU16 volumeLabel[11];        // UTF-16
    std::uint8_t reserved[8];
};
static_assert(sizeof(ExfatVolumeLabelEntry) == 32);
static_assert(offsetof(ExfatVolumeLabelEntry, volumeLabel) == 2);

inline constexpr std::uint8_t kExfatVolumeLabelEntryType = 0x83;
inline constexpr std::uint8_t kExfatEndOfDirectory = 0x00;

// ---------------------------------------------------------------- ext2/3/4

inline constexpr std::uint32_t kExtSuperblockOffset = 1024;  // bytes into the volume
inline constexpr std::uint16_t kExtMagic = 0xEF53;

struct ExtSuperblock {
    LeU32 inodesCount;    // s_inodes_count
    LeU32 blocksCountLo;  // s_blocks_count_lo
    LeU32 reservedBlocksCountLo;
    LeU32 freeBlocksCountLo;
    LeU32 freeInodesCount;
    LeU32 firstDataBlock;  // s_first_data_block: 1 for 1 KiB blocks, else 0
    LeU32 logBlockSize;    // block size = 1024 << this
    LeU32 logClusterSize;
    LeU32 blocksPerGroup;  // s_blocks_per_group
    LeU32 clustersPerGroup;
    LeU32 inodesPerGroup;
    LeU32 mountTime;
    LeU32 writeTime;
    LeU16 mountCount;
    LeU16 maxMountCount;
    LeU16 magic;  // s_magic, kExtMagic
    LeU16 state;
    LeU16 errors;
    LeU16 minorRevLevel;
    LeU32 lastCheck;
    LeU32 checkInterval;
    LeU32 creatorOs;
    LeU32 revLevel;
    LeU16 defResuid;
    LeU16 defResgid;
    LeU32 firstIno;
    LeU16 inodeSize;
    LeU16 blockGroupNr;     // s_block_group_nr: the group a backup copy lies in
    LeU32 featureCompat;    // s_feature_compat
    LeU32 featureIncompat;  // s_feature_incompat
    LeU32 featureRoCompat;  // s_feature_ro_compat
    std::uint8_t uuid[16];
    char volumeName[16];  // s_volume_name
    char lastMounted[64];
    LeU32 algorithmUsageBitmap;
    std::uint8_t preallocBlocks;
    std::uint8_t preallocDirBlocks;
    LeU16 reservedGdtBlocks;
    std::uint8_t journalUuid[16];
    LeU32 journalInum;
    LeU32 journalDev;
    LeU32 lastOrphan;
    LeU32 hashSeed[4];
    std::uint8_t defHashVersion;
    std::uint8_t jnlBackupType;
    LeU16 descSize;
    LeU32 defaultMountOpts;
    LeU32 firstMetaBg;
    LeU32 mkfsTime;
    LeU32 jnlBlocks[17];
    LeU32 blocksCountHi;  // s_blocks_count_hi, with INCOMPAT_64BIT
    std::uint8_t rest[684];
};
static_assert(sizeof(ExtSuperblock) == 1024);
static_assert(offsetof(ExtSuperblock, blocksCountLo) == 4);
static_assert(offsetof(ExtSuperblock, firstDataBlock) == 20);
static_assert(offsetof(ExtSuperblock, logBlockSize) == 24);
static_assert(offsetof(ExtSuperblock, blocksPerGroup) == 32);
static_assert(offsetof(ExtSuperblock, inodesPerGroup) == 40);
static_assert(offsetof(ExtSuperblock, magic) == 56);
static_assert(offsetof(ExtSuperblock, revLevel) == 76);
static_assert(offsetof(ExtSuperblock, inodeSize) == 88);
static_assert(offsetof(ExtSuperblock, blockGroupNr) == 90);
static_assert(offsetof(ExtSuperblock, featureCompat) == 92);
static_assert(offsetof(ExtSuperblock, featureIncompat) == 96);
static_assert(offsetof(ExtSuperblock, featureRoCompat) == 100);
static_assert(offsetof(ExtSuperblock, uuid) == 104);
static_assert(offsetof(ExtSuperblock, volumeName) == 120);
static_assert(offsetof(ExtSuperblock, reservedGdtBlocks) == 206);
static_assert(offsetof(ExtSuperblock, descSize) == 254);
static_assert(offsetof(ExtSuperblock, blocksCountHi) == 336);

inline constexpr std::uint32_t kExtCompatHasJournal = 0x0004;
inline constexpr std::uint32_t kExtIncompatExtents = 0x0040;
inline constexpr std::uint32_t kExtIncompat64Bit = 0x0080;
inline constexpr std::uint32_t kExtIncompatFlexBg = 0x0200;
inline constexpr std::uint32_t kExtRoCompatSparseSuper = 0x0001;
inline constexpr std::uint32_t kExtCompatSparseSuper2 = 0x0200;
// What ext2 and ext3 know; any other incompatible or read-only feature is ext4's.
inline constexpr std::uint32_t kExt3IncompatKnown =
    0x0002 | 0x0004 | 0x0010;  // filetype, recover, meta_bg
inline constexpr std::uint32_t kExt3RoCompatKnown =
    0x0001 | 0x0002 | 0x0004;  // sparse_super, large_file, btree_dir

// ---------------------------------------------------------------- Linux swap

// A swap area's first page: 1024 bytes left for a boot loader, this header,
// and "SWAPSPACE2" in the page's last 10 bytes. The fields are in the byte
// order of the machine that ran mkswap (little-endian on x86 and ARM).
inline constexpr std::uint32_t kSwapHeaderOffset = 1024;  // bytes into the volume
inline constexpr char kSwapSignature[] = "SWAPSPACE2";
inline constexpr std::uint32_t kSwapSignatureLength = sizeof kSwapSignature - 1;

struct SwapHeader {
    LeU32 version;     // 1
    LeU32 lastPage;    // last_page: the area is lastPage + 1 pages long
    LeU32 badPages;    // nr_badpages, listed in 32-bit words right after this header
    std::uint8_t uuid[16];
    char volumeName[16];  // NUL-padded
    LeU32 padding[117];
};
static_assert(sizeof(SwapHeader) == 512);
static_assert(offsetof(SwapHeader, lastPage) == 4);
static_assert(offsetof(SwapHeader, badPages) == 8);
static_assert(offsetof(SwapHeader, uuid) == 12);
static_assert(offsetof(SwapHeader, volumeName) == 28);

// clang-format on

}  // namespace mosswick
