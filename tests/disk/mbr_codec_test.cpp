// The MBR/EBR codec against tables that sfdisk writes and reads.
#include "disk/mbr_codec.h"

#include <cerrno>
#include <cstring>

#include "disk/mbr_table.h"
#include "platform/drive_backend.h"
#include "platform/linux_devices.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::ImageDigest;
using testing::MakeImage;
using testing::ReadRange;
using testing::SfdiskRead;
using testing::Shell;
using testing::TempDir;
using testing::WriteBytes;

constexpr std::uint64_t MiB = 1 << 20;

// The table as every reader of it reads it: the whole-disk check, then the
// codec over the drive's bytes.
int ReadLayout(const std::string& path, DecodedLayout& layout) {
    std::unique_ptr<DriveBackend> drive;
    if (Status opened = OpenDriveBackend(path, DriveAccess::ReadOnly, drive); opened.Failed())
        return opened.code;
    // A nonzero code from the whole-disk check is returned as it is, and the codec never runs on
    // that drive.
    if (int rc = CheckWholeDisk(*drive); rc != 0) return rc;
    // On success this fills layout.record and layout.tableSectors, the byte offsets of the MBR and
    // of each EBR in chain order.
    return DecodeDriveLayout(drive->View(), layout);
}

// `record` written as the actions write a table: the dos label's plan over
// the table just read, written by the drive and told to the kernel.
int WriteLayout(const std::string& path, const DRIVE_LAYOUT_INFORMATION& record) {
    LinuxDevices devices({});
    std::unique_ptr<Drive> drive;
    if (Status opened = devices.OpenDrive(path, drive); opened.Failed()) return opened.code;
    std::unique_ptr<PartitionTable> table;
    // The table on the drive is read first, because the plan is worked out as a change from those
    // sectors.
    if (Status read = ReadPartitionTable(*drive, table); read.Failed()) return read.code;
    // The copy gets the new record, so the table that was read stays as it was.
    MbrTable next = *AsMbr(*table);
    next.SetRecord(record);
    DriveInfo info;
    if (Status described = drive->Describe(info); described.Failed()) return described.code;
    WritePlan plan;
    // The plan uses the drive's description, and a record it refuses returns its code here before
    // anything is written.
    if (Status planned = next.PlanWrite(ViewOf(*drive, info), plan); planned.Failed())
        return planned.code;
    if (Status written = drive->Write(plan); written.Failed()) return written.code;
    // The result is the kernel notice's code, so 0 means the sectors were written and the kernel
    // update also succeeded.
    return drive->TellKernel(plan.partitions).code;
}

// True only when every byte of the entry equals a value-initialized entry.
bool AllZero(const PARTITION_INFORMATION& e) {
    static const PARTITION_INFORMATION zero{};
    return std::memcmp(&e, &zero, sizeof e) == 0;
}

// The record's partitions in sfdisk's numbering: MBR slot s is s + 1,
// logical drives (non-link entries of EBR groups) 5, 6, ... in chain order.
std::vector<testing::SfdiskPartition> AsSfdiskSees(const DRIVE_LAYOUT_INFORMATION& r) {
    std::vector<testing::SfdiskPartition> parts;
    int logical = 5;
    for (std::uint32_t i = 0; i < r.PartitionCount; ++i) {
        const auto& e = r.PartitionEntry[i];
        // Slots that hold nothing have no sfdisk number, so they are skipped.
        if (!HoldsPartition(e)) continue;
        bool inMbr = i < 4;
        // A container in an EBR is only a link to the next EBR, so sfdisk gives it no number. A
        // container in an MBR slot keeps its slot number, for example 2 for slot 1.
        if (!inMbr && IsContainerType(e.PartitionType)) continue;
        testing::SfdiskPartition p;
        // For extended_with_logicals, slots 0 and 1 become 1 and 2, and the four logical drives
        // become 5, 6, 7 and 8.
        p.number = inMbr ? static_cast<int>(i) + 1 : logical++;
        // Byte offsets become 512-byte sectors: 1 MiB is sector 2048.
        p.start = static_cast<std::uint64_t>(e.StartingOffset) / 512;
        p.size = static_cast<std::uint64_t>(e.PartitionLength) / 512;
        p.type = e.PartitionType;
        p.boot = e.BootIndicator;
        parts.push_back(p);
    }
    return parts;
}

void ExpectSameTable(const std::vector<testing::SfdiskPartition>& want,
                     const std::vector<testing::SfdiskPartition>& got) {
    // The sizes are asserted first, so the loop can index both vectors.
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("partition " + std::to_string(want[i].number));
        EXPECT_EQ(want[i].number, got[i].number);
        EXPECT_EQ(want[i].start, got[i].start);
        EXPECT_EQ(want[i].size, got[i].size);
        EXPECT_EQ(want[i].type, got[i].type);
        EXPECT_EQ(want[i].boot, got[i].boot);
    }
}

// What every decoded record must hold, whatever the table.
void ExpectRecordRules(const DecodedLayout& layout) {
    const auto& r = layout.record;
    // Each table sector adds one group of four slots. For example, 20 entries are the MBR plus
    // four EBRs.
    EXPECT_EQ(r.PartitionCount, 4 * layout.tableSectors.size());
    std::uint32_t number = 0;
    for (std::uint32_t i = 0; i < kLayoutEntries; ++i) {
        const auto& e = r.PartitionEntry[i];
        SCOPED_TRACE("entry " + std::to_string(i));
        // Slots past the count, and slots that hold nothing, must be zero in every byte.
        if (i >= r.PartitionCount || !HoldsPartition(e)) {
            EXPECT_TRUE(AllZero(e));
            continue;
        }
        // A decoded record never asks for a rewrite.
        EXPECT_FALSE(e.RewritePartition);
        if (IsContainerType(e.PartitionType)) {
            // Containers (the MBR's extended entry and the EBR links) are not numbered.
            EXPECT_EQ(e.PartitionNumber, 0u);
            EXPECT_FALSE(e.RecognizedPartition);
        } else {
            // Partitions are numbered 1, 2, 3, ... in slot order, and logical drives carry on from
            // the primaries rather than starting at 5 as sfdisk does.
            EXPECT_EQ(e.PartitionNumber, ++number);
            EXPECT_TRUE(e.RecognizedPartition);
            // Relative to its own table sector: the MBR or the logical drive's EBR.
            std::uint64_t table = layout.tableSectors[i / 4];
            // HiddenSectors counts sectors from the entry's own table sector. For example, a
            // logical drive 1 MiB past its EBR has 2048.
            EXPECT_EQ(std::uint64_t(e.HiddenSectors) * 512,
                      std::uint64_t(e.StartingOffset) - table);
        }
    }
}

struct TableCase {
    const char* name;
    std::uint64_t size;
    const char* script;
    // The count is four slots for each table sector the image holds.
    std::uint32_t count;  // PartitionCount expected
};

class SfdiskTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(SfdiskTables, ReadsWhatSfdiskWroteAndWritesItBackUnchanged) {
    const TableCase& c = GetParam();
    TempDir dir;
    // The image of c.size bytes gets its table from sfdisk running c.script.
    std::string image = MakeImage(dir, "disk.img", c.size, c.script);

    DecodedLayout layout;
    ASSERT_EQ(ReadLayout(image, layout), 0);
    EXPECT_EQ(layout.record.PartitionCount, c.count);
    ExpectRecordRules(layout);
    std::uint32_t id = 0;
    // sfdisk's list of partitions, and through id its disk identifier, which the record's
    // Signature must match.
    auto want = SfdiskRead(image, &id);
    ExpectSameTable(want, AsSfdiskSees(layout.record));
    EXPECT_EQ(layout.record.Signature, id);

    // Every entry marked for rewrite, nothing changed: not one byte moves.
    auto before = ImageDigest(image);
    DRIVE_LAYOUT_INFORMATION again = layout.record;
    // Every slot is marked, empty ones included, so every table sector's group goes into the plan.
    // Rewriting what was read must then leave every byte as it was.
    for (auto& e : again.PartitionEntry) e.RewritePartition = 1;
    ASSERT_EQ(WriteLayout(image, again), 0);
    EXPECT_EQ(before, ImageDigest(image));
}

// Counts: three primaries, or any layout without an extended partition, fill only the MBR's 4
// slots. A primary, an extended partition and two logicals need 3 sectors, which is 12 slots. An
// extended partition with no logical drive still has one EBR, which is 8 slots. One extended
// partition and nine logicals make 10 sectors, which is 40 slots.
INSTANTIATE_TEST_SUITE_P(
    Tables, SfdiskTables,
    ::testing::Values(
        TableCase{"primaries", 64 * MiB, "label: dos\\n,8M,7,*\\n,16M,c\\n,,83\\n", 4},
        TableCase{
            "empty_slots", 64 * MiB,
            "label: dos\\n2 : start=2048,size=20480,type=7\\n4 : start=40960,size=20480,type=b\\n",
            4},
        // The kernel and sfdisk see a partition wherever the size is not 0,
        // type 0 included; so must the record, or a restore could take the slot.
        TableCase{
            "type_zero_with_sectors", 64 * MiB,
            "label: dos\\n1 : start=2048,size=20480,type=7\\n2 : start=40960,size=20480,type=0\\n",
            4},
        TableCase{"sector63_alignment", 64 * MiB, "label: dos\\n63,16002,7\\n16065,32130,b\\n", 4},
        TableCase{"extended_with_logicals", 96 * MiB,
                  "label: dos\\n,8M,7\\n,,5\\n,8M,7\\n,12M,b\\n,4M,83\\n,,c\\n", 20},
        TableCase{"extended_sector63_logicals", 64 * MiB,
                  "label: dos\\n63,16002,7\\n16065,,f\\n16128,16002,7\\n32193,16002,b\\n", 12},
        TableCase{"empty_extended", 64 * MiB, "label: dos\\n,8M,7\\n,,5\\n", 8},
        TableCase{"blank_label", 64 * MiB, "label: dos\\n", 4},
        TableCase{"forty_entries", 64 * MiB,
                  "label: dos\\n,,5\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n", 40}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MbrCodecRead, BlankImageIsAnEmptyLayout) {
    TempDir dir;
    // An all-zero image of one sector and one of 8 MiB both decode to four empty slots with
    // signature 0.
    for (std::uint64_t size : {std::uint64_t(512), 8 * MiB}) {
        std::string image = MakeImage(dir, "blank" + std::to_string(size), size);
        DecodedLayout layout;
        ASSERT_EQ(ReadLayout(image, layout), 0) << size;
        EXPECT_EQ(layout.record.PartitionCount, 4u);
        EXPECT_EQ(layout.record.Signature, 0u);
        for (const auto& e : layout.record.PartitionEntry) EXPECT_TRUE(AllZero(e));
    }
}

// Patches the 16-byte slot `slot` of the table sector at byte `sector`.
void PatchSlot(const std::string& image, std::uint64_t sector, int slot, std::uint32_t start,
               std::uint32_t size, std::uint8_t type) {
    // The boot flag and CHS bytes stay zero. Byte 4 is the type, bytes 8 to 11 are the start LBA,
    // and bytes 12 to 15 are the sector count, copied in host byte order.
    std::uint8_t entry[16] = {};
    entry[4] = type;
    std::memcpy(entry + 8, &start, 4);
    std::memcpy(entry + 12, &size, 4);
    // The partition table starts at byte 446 of the sector, and each slot is 16 bytes.
    WriteBytes(image, sector + 446 + 16 * static_cast<std::uint64_t>(slot), entry, 16);
}

struct BadCase {
    const char* name;
    // Builds the broken image in the given directory and returns its path.
    std::function<std::string(const TempDir&)> make;
    int error;
};

// An 8 MiB primary, an extended partition over the rest, and three 8 MiB logical drives: the MBR
// and three EBRs.
const char* kThreeLogicals = "label: dos\\n,8M,7\\n,,5\\n,8M,7\\n,8M,b\\n,8M,7\\n";

// The second EBR of kThreeLogicals's extended partition.
std::uint64_t SecondEbr(const std::string& image) {
    DecodedLayout layout;
    EXPECT_EQ(ReadLayout(image, layout), 0);
    // tableSectors[0] is the MBR and [1] is the first EBR, so [2] is the second. The value is a
    // byte offset, which is what PatchSlot takes.
    return layout.tableSectors.at(2);
}

class BadTables : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadTables, FailTheReadWithTheirError) {
    TempDir dir;
    std::string image = GetParam().make(dir);
    auto before = ImageDigest(image);
    DecodedLayout layout;
    EXPECT_EQ(ReadLayout(image, layout), GetParam().error);
    // A failed read leaves the record with no slots.
    EXPECT_EQ(layout.record.PartitionCount, 0u);
    // And no layout write can go through either.
    DRIVE_LAYOUT_INFORMATION record{};
    record.PartitionCount = 4;
    // A four-slot record with one entry in slot 0, so the write has something to plan.
    record.PartitionEntry[0] = {1 * MiB, 1 * MiB, 2048, 1, 7, 0, 1, 1, 0};
    // The zero-byte image skips the write check and is tested only on the read.
    if (GetParam().error != ENODATA) {
        EXPECT_EQ(WriteLayout(image, record), GetParam().error);
        // A refused write must leave every byte of the image as it was.
        EXPECT_EQ(before, ImageDigest(image));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, BadTables,
    ::testing::Values(
        BadCase{"empty_image", [](const TempDir& d) { return MakeImage(d, "e.img", 0); }, ENODATA},
        BadCase{"one_sector_with_table",
                [](const TempDir& d) {
                    std::string image = MakeImage(d, "a.img", 64 * MiB, "label: dos\\n,8M,7\\n");
                    // Only the MBR is left, and its 8 MiB partition now runs past the end of the
                    // 512-byte image.
                    EXPECT_TRUE(Shell("truncate -s 512 " + image));
                    return image;
                },
                EUCLEAN},
        BadCase{"shorter_than_its_table",
                [](const TempDir& d) {
                    std::string image = MakeImage(d, "s.img", 64 * MiB, kThreeLogicals);
                    // At 20 MiB, the later EBRs and logical drives lie past the end of the image.
                    EXPECT_TRUE(Shell("truncate -s 20M " + image));
                    return image;
                },
                EUCLEAN},
        BadCase{"chain_loops_back",
                [](const TempDir& d) {
                    std::string image = MakeImage(d, "l.img", 64 * MiB, kThreeLogicals);
                    // The second EBR's link points at the first EBR again.
                    PatchSlot(image, SecondEbr(image), 1, 0, 2048, 0x05);
                    return image;
                },
                ELOOP},
        BadCase{"chain_links_to_itself",
                [](const TempDir& d) {
                    std::string image = MakeImage(d, "self.img", 64 * MiB, kThreeLogicals);
                    std::uint64_t ebr = SecondEbr(image);
                    DecodedLayout layout;
                    ReadLayout(image, layout);
                    // Slot 1 holds the extended partition, which is the base that link starts
                    // count from.
                    auto container = std::uint64_t(layout.record.PartitionEntry[1].StartingOffset);
                    // The start is the second EBR's own distance from the container, so the link
                    // names the sector it sits in.
                    PatchSlot(image, ebr, 1, static_cast<std::uint32_t>((ebr - container) / 512),
                              2048, 0x05);
                    return image;
                },
                ELOOP},
        BadCase{"link_leaves_container",
                [](const TempDir& d) {
                    std::string image = MakeImage(d, "o.img", 64 * MiB, kThreeLogicals);
                    // 1000000 sectors is about 488 MiB past the container's start, well beyond a
                    // 64 MiB image.
                    PatchSlot(image, SecondEbr(image), 1, 1000000, 2048, 0x05);
                    return image;
                },
                EUCLEAN},
        BadCase{"logical_leaves_container",
                [](const TempDir& d) {
                    std::string image = MakeImage(d, "lo.img", 64 * MiB, kThreeLogicals);
                    // The logical drive starts 1 MiB after its EBR, but its 1000000 sectors run
                    // past the container's end.
                    PatchSlot(image, SecondEbr(image), 0, 2048, 1000000, 0x07);
                    return image;
                },
                EUCLEAN},
        BadCase{"more_than_40_entries",
                [](const TempDir& d) {
                    // One extended partition and ten logical drives make 11 table sectors, or 44
                    // slots, which is more than 40.
                    return MakeImage(
                        d, "m.img", 64 * MiB,
                        "label: "
                        "dos\\n,,5\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n,2M\\n");
                },
                E2BIG},
        BadCase{
            "gpt",
            [](const TempDir& d) { return MakeImage(d, "g.img", 64 * MiB, "label: gpt\\n,8M\\n"); },
            EMEDIUMTYPE},
        BadCase{"whole_disk_fat",
                [](const TempDir& d) {
                    std::string image = MakeImage(d, "f.img", 64 * MiB);
                    // The whole image holds a FAT32 file system with no partition table.
                    EXPECT_TRUE(Shell("mkfs.fat -F 32 " + image));
                    return image;
                },
                EMEDIUMTYPE},
        BadCase{"whole_disk_ntfs",
                [](const TempDir& d) {
                    std::string image = MakeImage(d, "n.img", 16 * MiB);
                    // The same kind of whole-disk case, with an NTFS file system.
                    EXPECT_TRUE(Shell("mkfs.ntfs -q -F -f " + image));
                    return image;
                },
                EMEDIUMTYPE},
        BadCase{"invalid_boot_flag",
                [](const TempDir& d) {
                    std::string image = MakeImage(d, "b.img", 64 * MiB, "label: dos\\n,8M,7\\n");
                    std::uint8_t flag = 0x12;
                    // Byte 446 is slot 0's boot flag, and 0x12 is neither of the two values the
                    // MBR format allows, 0x00 and 0x80.
                    WriteBytes(image, 446, &flag, 1);
                    return image;
                },
                EMEDIUMTYPE}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Writing -------------------------------------------------------------

PARTITION_INFORMATION Entry(std::uint64_t start, std::uint64_t length, std::uint8_t type) {
    PARTITION_INFORMATION e{};
    e.StartingOffset = static_cast<std::int64_t>(start);
    e.PartitionLength = static_cast<std::int64_t>(length);
    // A value that cannot be the right one, so a test comparing the written LBA shows the position
    // comes from StartingOffset.
    e.HiddenSectors = 0xDEADBEEF;  // never used for the position
    e.PartitionType = type;
    // Containers are unrecognized, as in a decoded record.
    e.RecognizedPartition = !IsContainerType(type);
    // Marked, so the group holding this slot is written.
    e.RewritePartition = 1;
    return e;
}

PARTITION_INFORMATION Cleared() {
    PARTITION_INFORMATION e{};
    // An empty slot that is still marked, so its group is written with the slot cleared. It fills
    // a new EBR's spare slots and erases entries.
    e.RewritePartition = 1;
    return e;
}

class LayoutWrite : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = MakeImage(dir_, "w.img", 64 * MiB,
                           "label: dos\\nlabel-id: 0x12345678\\n,4M,7\\n,4M,c\\n");
        ASSERT_EQ(ReadLayout(image_, layout_), 0);
    }
    // The next step starts from the record as decoded from disk.
    void ReadBack() { ASSERT_EQ(ReadLayout(image_, layout_), 0); }

    TempDir dir_;
    std::string image_;
    DecodedLayout layout_;
};

TEST_F(LayoutWrite, RestoreAndEraseStepsReadBackInSfdisk) {
    const std::uint64_t end1 = 9 * MiB;  // entry 1 ends here
    // A primary in slot 2.
    DRIVE_LAYOUT_INFORMATION r = layout_.record;
    // 10 to 18 MiB, in slot 2.
    r.PartitionEntry[2] = Entry(end1 + MiB, 8 * MiB, 0x0C);
    ASSERT_EQ(WriteLayout(image_, r), 0);
    ReadBack();
    ExpectRecordRules(layout_);
    ExpectSameTable(SfdiskRead(image_), AsSfdiskSees(layout_.record));

    // Behind slot 2: a container to the end of the disk and its first logical drive.
    const std::uint64_t gap = end1 + 9 * MiB;
    r = layout_.record;
    // The container runs from 18 MiB to the 64 MiB end of the disk, so its first EBR is at 18 MiB.
    r.PartitionEntry[3] = Entry(gap, 64 * MiB - gap, 0x0F);
    // The logical drive starts 1 MiB past that EBR and ends at 29 MiB.
    r.PartitionEntry[4] = Entry(gap + MiB, 10 * MiB, 0x07);
    r.PartitionEntry[5] = r.PartitionEntry[6] = r.PartitionEntry[7] = Cleared();
    // Two groups: the MBR and the first EBR.
    r.PartitionCount = 8;
    ASSERT_EQ(WriteLayout(image_, r), 0);
    ReadBack();
    EXPECT_EQ(layout_.record.PartitionCount, 8u);
    ExpectRecordRules(layout_);
    ExpectSameTable(SfdiskRead(image_), AsSfdiskSees(layout_.record));

    // Behind that logical drive: a link to a new EBR and the next logical drive.
    const std::uint64_t gap2 = gap + 11 * MiB;
    r = layout_.record;
    // The link in the first EBR's second slot covers the new EBR at 29 MiB and its 5 MiB drive,
    // from 29 to 35 MiB.
    r.PartitionEntry[5] = Entry(gap2, MiB + 5 * MiB, 0x05);
    // Slot 8 is the first slot of the third group, the new EBR's group.
    r.PartitionEntry[8] = Entry(gap2 + MiB, 5 * MiB, 0x0B);
    r.PartitionEntry[9] = r.PartitionEntry[10] = r.PartitionEntry[11] = Cleared();
    r.PartitionCount = 12;
    std::vector<SectorWrite> plan;
    {
        std::unique_ptr<DriveBackend> drive;
        ASSERT_TRUE(OpenDriveBackend(image_, DriveAccess::ReadOnly, drive).Ok());
        // The plan is made without writing, so the order of its sectors can be checked.
        ASSERT_EQ(PlanLayoutWrite(drive->View(), layout_, r, plan), 0);
    }
    // The new EBR goes first, the sector that links it in last.
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].offset, gap2);
    // The first EBR at 18 MiB changes only in its link. Writing it last means the chain never
    // points at a sector not yet written.
    EXPECT_EQ(plan[1].offset, gap);
    ASSERT_EQ(WriteLayout(image_, r), 0);
    ReadBack();
    EXPECT_EQ(layout_.record.PartitionCount, 12u);
    ExpectRecordRules(layout_);
    // 30 MiB minus its EBR at 29 MiB is 1 MiB, or 2048 sectors, counted from its own EBR rather
    // than from the container.
    EXPECT_EQ(layout_.record.PartitionEntry[8].HiddenSectors, 2048u);
    ExpectSameTable(SfdiskRead(image_), AsSfdiskSees(layout_.record));

    // Erase the last logical drive: its entry and the link to it go, the count drops.
    r = layout_.record;
    r.PartitionEntry[8] = Cleared();
    r.PartitionEntry[5] = Cleared();
    // The count drops to two groups, so the third EBR is no longer part of the record.
    r.PartitionCount = 8;
    ASSERT_EQ(WriteLayout(image_, r), 0);
    ReadBack();
    EXPECT_EQ(layout_.record.PartitionCount, 8u);
    ExpectSameTable(SfdiskRead(image_), AsSfdiskSees(layout_.record));

    // Erase the first logical drive: the container goes too.
    r = layout_.record;
    r.PartitionEntry[4] = Cleared();
    r.PartitionEntry[3] = Cleared();
    // Only the MBR group remains.
    r.PartitionCount = 4;
    ASSERT_EQ(WriteLayout(image_, r), 0);
    ReadBack();
    EXPECT_EQ(layout_.record.PartitionCount, 4u);
    auto parts = SfdiskRead(image_);
    // Slot 0, slot 1 and slot 2's 0x0C partition remain.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2].type, 0x0Cu);
}

TEST_F(LayoutWrite, KeepsBootCodeAndWritesSignatureAndChs) {
    std::vector<std::uint8_t> code(440);
    // The 440 bytes before the disk signature get a known pattern, i * 7 mod 256.
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7);
    WriteBytes(image_, 0, code.data(), code.size());
    ReadBack();

    DRIVE_LAYOUT_INFORMATION r = layout_.record;
    r.Signature = 0xCAFEF00D;
    // 40 MiB / 512 = 81920.
    r.PartitionEntry[2] = Entry(40 * MiB, 16 * MiB, 0x07);  // LBA 81920
    r.PartitionEntry[3] = Entry(58 * MiB, 4 * MiB, 0x07);
    ASSERT_EQ(WriteLayout(image_, r), 0);

    auto bytes = ReadRange(image_, 0, 512);
    EXPECT_EQ(0, std::memcmp(bytes.data(), code.data(), code.size()));
    std::uint32_t signature = 0;
    // The disk signature is the four bytes at offset 440.
    std::memcpy(&signature, bytes.data() + 440, 4);
    EXPECT_EQ(signature, 0xCAFEF00Du);
    // The two-byte boot signature 0x55 0xAA ends the sector.
    EXPECT_EQ(std::uint8_t(bytes[510]), 0x55);
    EXPECT_EQ(std::uint8_t(bytes[511]), 0xAA);
    // LBA 81920 = cylinder 5, head 25, sector 21 in 255/63 geometry.
    const auto* slot2 = reinterpret_cast<const std::uint8_t*>(bytes.data() + 446 + 32);
    EXPECT_EQ(slot2[1], 25);
    EXPECT_EQ(slot2[2], 21);
    EXPECT_EQ(slot2[3], 5);
    std::uint32_t lba = 0;
    std::memcpy(&lba, slot2 + 8, 4);
    EXPECT_EQ(lba, 81920u);  // from StartingOffset, not HiddenSectors

    std::uint8_t chs[3];
    // Cylinder 1024 is past the 0 to 1023 CHS range, so the largest values are written. They are
    // head 254, and sector 63 with both high cylinder bits set (0xFF), then cylinder low 0xFF.
    EncodeChs(std::uint64_t(1024) * 255 * 63, chs);
    EXPECT_EQ(chs[0], 254);
    EXPECT_EQ(chs[1], 0xFF);
    EXPECT_EQ(chs[2], 0xFF);
    ReadBack();
    EXPECT_EQ(layout_.record.Signature, 0xCAFEF00Du);
}

TEST_F(LayoutWrite, UnmarkedGroupsAreNotWritten) {
    auto before = ImageDigest(image_);
    DRIVE_LAYOUT_INFORMATION r = layout_.record;
    r.PartitionEntry[2] = Entry(40 * MiB, 16 * MiB, 0x07);
    // Decoded entries are all unmarked, so the MBR group has no marked slot at all.
    r.PartitionEntry[2].RewritePartition = 0;
    ASSERT_EQ(WriteLayout(image_, r), 0);
    EXPECT_EQ(before, ImageDigest(image_));
    // The same change, marked, does reach the disk (and the digest sees it).
    r.PartitionEntry[2].RewritePartition = 1;
    ASSERT_EQ(WriteLayout(image_, r), 0);
    EXPECT_NE(before, ImageDigest(image_));
}

struct RefusedWrite {
    const char* name;
    std::function<void(DRIVE_LAYOUT_INFORMATION&)> change;
};

class RefusedWrites : public LayoutWrite, public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWrites, LeaveTheImageAsItWas) {
    auto before = ImageDigest(image_);
    DRIVE_LAYOUT_INFORMATION r = layout_.record;
    // Each case changes the record read in SetUp, and the write must return EINVAL.
    GetParam().change(r);
    EXPECT_EQ(WriteLayout(image_, r), EINVAL);
    EXPECT_EQ(before, ImageDigest(image_));
}

INSTANTIATE_TEST_SUITE_P(
    Records, RefusedWrites,
    ::testing::Values(
        RefusedWrite{"count_not_a_multiple_of_four",
                     [](auto& r) {
                         // Six slots is not a whole number of four-slot groups.
                         r.PartitionCount = 6;
                         r.PartitionEntry[2] = Entry(40 * MiB, MiB, 7);
                     }},
        RefusedWrite{"count_above_forty",
                     [](auto& r) {
                         // 44 slots, one group more than 40.
                         r.PartitionCount = 44;
                         r.PartitionEntry[0].RewritePartition = 1;
                     }},
        RefusedWrite{"past_the_end_of_the_disk",
                     [](auto& r) { r.PartitionEntry[2] = Entry(60 * MiB, 16 * MiB, 7); }},
        RefusedWrite{"not_sector_aligned",
                     [](auto& r) { r.PartitionEntry[2] = Entry(40 * MiB + 100, MiB, 7); }},
        RefusedWrite{"logical_drive_at_its_own_ebr",
                     [](auto& r) {
                         // The logical drive starts exactly at the container's start, where its
                         // own EBR would have to go.
                         r.PartitionEntry[3] = Entry(40 * MiB, 20 * MiB, 0x0F);
                         r.PartitionEntry[4] = Entry(40 * MiB, 16 * MiB, 0x07);
                         r.PartitionCount = 8;
                     }},
        RefusedWrite{"ebr_inside_a_partition",
                     [](auto& r) {
                         // A container from 2 MiB puts its first EBR inside the existing partition
                         // at 1 to 5 MiB.
                         r.PartitionEntry[3] = Entry(2 * MiB, 20 * MiB, 0x0F);
                         r.PartitionEntry[4] = Entry(3 * MiB, 16 * MiB, 0x07);
                         r.PartitionCount = 8;
                     }},
        RefusedWrite{"logical_drive_without_container",
                     [](auto& r) {
                         // A second group with no extended partition in the MBR to hold it.
                         r.PartitionEntry[4] = Entry(60 * MiB, 16 * MiB, 0x07);
                         r.PartitionCount = 8;
                     }},
        RefusedWrite{"two_containers",
                     [](auto& r) {
                         r.PartitionEntry[2] = Entry(40 * MiB, 8 * MiB, 0x05);
                         // Two extended partitions in one MBR.
                         r.PartitionEntry[3] = Entry(50 * MiB, 8 * MiB, 0x0F);
                     }},
        RefusedWrite{"gpt_entry",
                     [](auto& r) { r.PartitionEntry[2] = Entry(40 * MiB, MiB, 0xEE); }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mosswick
