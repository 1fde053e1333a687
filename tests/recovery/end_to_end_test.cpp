// Restore and erase through mosswick-cli on images made with sfdisk,
// mkfs.fat and mkfs.ntfs: a partition is deleted with sfdisk, brought back,
// checked with the file systems' own tools, and erased again.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/recovery_texts.h"
#include "tests/recovery/image_tools.h"
#include "tests/support/cli_runner.h"
#include "tests/support/disk_test_util.h"

namespace mosswick::testing {
namespace {

const std::string kRestored = "パーティションを復元しました";
const std::string kHello = "hello from the lost volume";

class EndToEnd : public ::testing::Test {
public:
    void SetUp() override {
        const std::string missing =
            MissingTools({"sfdisk", "mkfs.fat", "fsck.fat", "mcopy", "mtype", "mkfs.ntfs", "ntfscp",
                          "ntfsfix", "ntfscat", "dd", "truncate"});
        if (!missing.empty()) GTEST_SKIP() << "needs these tools: " << missing;
        ASSERT_FALSE(dir_.Path().empty()) << "cannot make a temporary folder";
        Sh("printf '%s' '" + kHello + "' > hello.txt");
    }

    std::string Image() const { return dir_.File("disk.img"); }

    void Sh(const std::string& command) {
        const CommandResult r = RunShell("set -e; " + command, dir_.Path());
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.err;
    }

    CommandResult Cli(const std::string& args) { return RunCli(args, dir_.Path()); }

    // A sparse image with the partitions of an sfdisk script.
    void Partition(int mib, const std::string& script) {
        Sh("truncate -s " + std::to_string(mib) + "M disk.img && printf '" + script +
           "' | sfdisk -q disk.img >/dev/null");
    }

    // A file system in a file of its own, copied into the image at `sector`.
    void Fat32At(std::uint64_t sector, std::uint64_t sectors, std::uint64_t hidden) {
        Sh("rm -f vol && truncate -s " + std::to_string(sectors * 512) +
           " vol && mkfs.fat -F 32 -s 1 -h " + std::to_string(hidden) +
           " -n LOST vol >/dev/null && mcopy -i vol hello.txt ::/HELLO.TXT && " + CopyIn(sector));
    }
    void NtfsAt(std::uint64_t sector, std::uint64_t sectors, std::uint64_t hidden) {
        Sh("rm -f vol && truncate -s " + std::to_string(sectors * 512) +
           " vol && mkfs.ntfs -f -F -p " + std::to_string(hidden) +
           " -H 255 -S 63 -L LOST vol >/dev/null 2>&1 && ntfscp vol hello.txt HELLO.TXT && " +
           CopyIn(sector));
    }
    static std::string CopyIn(std::uint64_t sector) {
        return "dd if=vol of=disk.img bs=1M oflag=seek_bytes seek=" + std::to_string(sector * 512) +
               " conv=notrunc,sparse status=none";
    }

    void Snapshot(const std::string& name) { Sh("cp --sparse=always disk.img " + name); }

    DRIVE_LAYOUT_INFORMATION Layout() {
        DRIVE_LAYOUT_INFORMATION l{};
        EXPECT_TRUE(ReadLayout(Image(), l));
        return l;
    }

    // The volume is back where it was: start, size and type in the table.
    void ExpectPartition(std::uint64_t start, std::uint64_t size, unsigned type) {
        const auto parts = SfdiskRead(Image());
        for (const auto& p : parts)
            if (p.start == start) {
                EXPECT_EQ(p.size, size) << DumpText(parts);
                EXPECT_EQ(p.type, type) << DumpText(parts);
                return;
            }
        ADD_FAILURE() << "no partition starts at sector " << start << "\n" << DumpText(parts);
    }

    void Extract(std::uint64_t start, std::uint64_t size) {
        Sh("dd if=disk.img of=part bs=1M iflag=skip_bytes,count_bytes skip=" +
           std::to_string(start * 512) + " count=" + std::to_string(size * 512) + " status=none");
    }

    void ExpectHealthyFat32(std::uint64_t start, std::uint64_t size) {
        Extract(start, size);
        const CommandResult fsck = RunShell("fsck.fat -n part", dir_.Path());
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
        const CommandResult cat = RunShell("mtype -i part ::/HELLO.TXT", dir_.Path());
        EXPECT_EQ(cat.out, kHello) << cat.err;
    }

    void ExpectHealthyNtfs(std::uint64_t start, std::uint64_t size) {
        Extract(start, size);
        const CommandResult fix = RunShell("ntfsfix -n part", dir_.Path());
        EXPECT_EQ(fix.exitCode, 0) << fix.out << fix.err;
        const CommandResult cat = RunShell("ntfscat part HELLO.TXT", dir_.Path());
        EXPECT_EQ(cat.out, kHello) << cat.err;
    }

    // A restore writes partition-table sectors and nothing else.
    void ExpectOnlyTableSectorsChanged(const std::string& before,
                                       const DRIVE_LAYOUT_INFORMATION& layoutBefore) {
        const auto tables = TableSectors({layoutBefore, Layout()});
        for (std::uint64_t s : DifferingSectors(dir_.File(before), Image()))
            EXPECT_TRUE(tables.count(s))
                << "sector " << s << " changed outside the partition tables";
    }

    // An erase zeroes the volume's first sector, rewrites tables, nothing else.
    void ExpectEraseChangedOnly(const std::string& before,
                                const DRIVE_LAYOUT_INFORMATION& layoutBefore,
                                std::uint64_t volumeStart) {
        const auto tables = TableSectors({layoutBefore, Layout()});
        const auto changed = DifferingSectors(dir_.File(before), Image());
        EXPECT_TRUE(changed.count(volumeStart)) << "the volume's first sector was not written";
        for (std::uint64_t s : changed)
            EXPECT_TRUE(s == volumeStart || tables.count(s)) << "sector " << s << " changed";
        EXPECT_EQ(ReadRange(Image(), volumeStart * 512, 512), std::vector<std::uint8_t>(512, 0));
    }

    void Restore(int region) {
        const CommandResult r = Cli("restore disk.img --region " + std::to_string(region));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, kRestored + "\n");
        EXPECT_EQ(r.err, "");
    }

    void Erase(int region) {
        const CommandResult r = Cli("erase disk.img --yes --region " + std::to_string(region));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
    }

    // The last change undone: the image is byte for byte the snapshot.
    void ExpectUndoneTo(const std::string& snapshot) {
        const CommandResult r = Cli("undo disk.img");
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        EXPECT_EQ(r.out, std::string(texts::kUndone) + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(RunShell("cmp disk.img " + snapshot, dir_.Path()).exitCode, 0)
            << "the undo did not bring back " << snapshot;
    }

    void ExpectNothingToUndo() {
        const std::string before = Digest(Image());
        const CommandResult r = Cli("undo disk.img");
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.err, std::string(texts::kNothingToUndo) + "\n");
        EXPECT_EQ(Digest(Image()), before);
    }

    TempDir dir_;
};

// --- Restore, and erase again: one table ------------------------------------
//
// Each case partitions an image with sfdisk, formats the partition it will
// delete (its volume has the partition's start and size), deletes it with
// sfdisk and restores the gap through mosswick-cli. Then: the volume is
// back with its old start and size, its file system's own tool finds it
// healthy, every other partition is still there, and only partition-table
// sectors changed. Where the case erases it again, the table reads as it did
// before the restore and only the volume's first sector changed besides.
// Then `undo` takes the changes back one by one, each to the exact image
// before it, until nothing is left to undo.

enum class Fs { Fat32, Ntfs };

struct RestoreCase {
    const char* name;
    int mib;
    const char* script;  // sfdisk script of the disk before the deletion
    int deleted;         // sfdisk's number of the partition to delete
    Fs fs;
    bool logical;         // hidden sectors count from its extended boot record
    int region;           // the gap to restore, in the scan's region list
    unsigned type;        // the restored entry's type
    const char* refusal;  // the restore must refuse with this text, or nullptr
    int eraseRegion;      // the restored partition in the new list, or -1
    void (*afterRestore)(EndToEnd& test, const SfdiskPartition& volume);  // may be null
    void (*afterErase)(EndToEnd& test, const SfdiskPartition& volume);    // may be null
};

class RestoreCases : public EndToEnd, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreCases, BringBackTheVolumeAndTouchOnlyTheTables) {
    const RestoreCase& c = GetParam();
    Partition(c.mib, c.script);
    const auto original = SfdiskRead(Image());
    const SfdiskPartition* found = nullptr;
    for (const auto& p : original)
        if (p.number == c.deleted) found = &p;
    ASSERT_NE(found, nullptr) << DumpText(original);
    const SfdiskPartition volume = *found;
    const std::uint64_t hidden = c.logical ? 2048 : volume.start;
    if (c.fs == Fs::Fat32)
        Fat32At(volume.start, volume.size, hidden);
    else
        NtfsAt(volume.start, volume.size, hidden);
    Sh("sfdisk -q --delete disk.img " + std::to_string(c.deleted));
    Snapshot("deleted.img");
    const auto deletedParts = SfdiskRead(Image());
    const DRIVE_LAYOUT_INFORMATION deleted = Layout();

    if (c.refusal != nullptr) {
        const CommandResult r = Cli("restore disk.img --region " + std::to_string(c.region));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.refusal) + "\n");
        EXPECT_TRUE(DifferingSectors(dir_.File("deleted.img"), Image()).empty());
        return;
    }

    Restore(c.region);
    ExpectPartition(volume.start, volume.size, c.type);
    for (const auto& kept : deletedParts) ExpectPartition(kept.start, kept.size, kept.type);
    if (c.fs == Fs::Fat32)
        ExpectHealthyFat32(volume.start, volume.size);
    else
        ExpectHealthyNtfs(volume.start, volume.size);
    ExpectOnlyTableSectorsChanged("deleted.img", deleted);
    if (c.afterRestore) c.afterRestore(*this, volume);
    if (c.eraseRegion < 0) {
        ExpectUndoneTo("deleted.img");
        ExpectNothingToUndo();
        return;
    }

    Snapshot("restored.img");
    const DRIVE_LAYOUT_INFORMATION restored = Layout();
    Erase(c.eraseRegion);
    EXPECT_EQ(DumpText(SfdiskRead(Image())), DumpText(deletedParts));
    ExpectEraseChangedOnly("restored.img", restored, volume.start);
    if (c.afterErase) c.afterErase(*this, volume);

    ExpectUndoneTo("restored.img");
    if (c.fs == Fs::Fat32)
        ExpectHealthyFat32(volume.start, volume.size);
    else
        ExpectHealthyNtfs(volume.start, volume.size);
    ExpectUndoneTo("deleted.img");
    ExpectNothingToUndo();
}

const RestoreCase kRestoreCases[] = {
    // p2 right at the start of the gap between p1 and p3.
    {"PrimaryFat32AtTheStartOfAGapBetweenPartitions", 160, "label: dos\\n,8M,7\\n,40M,c\\n,8M,7\\n",
     2, Fs::Fat32, false, 1, 0x0C, nullptr, -1, nullptr, nullptr},
    // 1 MiB into the trailing gap.
    {"PrimaryFat32OneMiBIntoTheTrailingGapThenErased", 128,
     "label: dos\\n,8M,7\\nstart=20480,size=40M,type=c\\n", 2, Fs::Fat32, false, 1, 0x0C, nullptr,
     1, nullptr,
     [](EndToEnd& t, const SfdiskPartition& v) {
         // The erase leaves the backup boot sector (volume sector 6) alone.
         EXPECT_EQ(ReadRange(t.Image(), (v.start + 6) * 512, 512),
                   ReadRange(t.dir_.File("restored.img"), (v.start + 6) * 512, 512));
     }},
    // NTFS records one sector less than its partition: the entry must still
    // cover the whole partition, backup boot sector included.
    {"NtfsComesBackWithExactlyItsOldStartAndSize", 128, "label: dos\\n,40M,c\\n,16M,7\\n", 2,
     Fs::Ntfs, false, 1, 0x07, nullptr, 1, nullptr, nullptr},
    // Behind slot 2 the volume becomes the first logical partition of a new
    // extended partition; erasing it takes the container away too.
    {"Fat32BehindSlot2ComesBackAsALogicalPartition", 160,
     "label: dos\\n,8M,7\\n,8M,7\\n,8M,7\\nstart=53248,size=40M,type=c\\n", 4, Fs::Fat32, false, 3,
     0x0B, nullptr, 3,
     [](EndToEnd& t, const SfdiskPartition& v) {
         const auto parts = SfdiskRead(t.Image());
         ASSERT_EQ(parts.size(), 5u) << DumpText(parts);
         EXPECT_EQ(parts[3].start, 51200u);  // the container starts where the gap starts
         EXPECT_EQ(parts[3].type, 0x0Fu);
         EXPECT_GE(parts[3].start + parts[3].size, v.start + v.size);
         EXPECT_EQ(parts[4].number, 5);
     },
     nullptr},
    // Between two logical partitions: a new extended boot record is linked
    // into the chain where the deleted one was.
    {"NtfsBetweenLogicalPartitionsIsLinkedBackIntoTheChain", 160,
     "label: dos\\n,8M,7\\n,,E\\n,8M,7\\n,16M,7\\n,8M,7\\n", 6, Fs::Ntfs, true, 2, 0x07, nullptr,
     -1, nullptr, nullptr},
    // Behind the last logical partition: linked to the end of the chain;
    // erasing the volume unlinks it again.
    {"Fat32BehindTheLastLogicalPartitionThenErased", 160,
     "label: dos\\n,8M,7\\n,,E\\n,8M,7\\n,40M,c\\n", 6, Fs::Fat32, true, 2, 0x0B, nullptr, 2,
     [](EndToEnd& t, const SfdiskPartition& v) {
         const DRIVE_LAYOUT_INFORMATION restored = t.Layout();
         EXPECT_EQ(restored.PartitionCount, 12u);
         EXPECT_EQ(restored.PartitionEntry[8].StartingOffset, std::int64_t(v.start * 512));
     },
     nullptr},
    // The first partition deleted: the gap runs from the disk's start, the
    // boot sector lies 1 MiB in, and the volume takes the free slot 0 again
    // while the other keeps its slot.
    {"NtfsOneMiBIntoTheDiskComesBackInSlot0", 128, "label: dos\\n,16M,7\\n,8M,7\\n", 1, Fs::Ntfs,
     false, 0, 0x07, nullptr, -1,
     [](EndToEnd& t, const SfdiskPartition& v) {
         const auto parts = SfdiskRead(t.Image());
         ASSERT_EQ(parts.size(), 2u) << DumpText(parts);
         EXPECT_EQ(parts[0].number, 1);
         EXPECT_EQ(parts[0].start, v.start);
     },
     nullptr},
    // The only logical partition deleted leaves its extended partition
    // empty: the volume comes back into it, as the first logical partition.
    {"Fat32OnlyLogicalComesBackIntoItsEmptyContainer", 128, "label: dos\\n,8M,7\\n,,E\\n,40M,b\\n",
     5, Fs::Fat32, true, 1, 0x0B, nullptr, -1,
     [](EndToEnd& t, const SfdiskPartition& v) {
         const auto parts = SfdiskRead(t.Image());
         ASSERT_EQ(parts.size(), 3u) << DumpText(parts);
         EXPECT_EQ(parts[1].type, 0x05u);  // the container as it was
         EXPECT_EQ(parts[2].number, 5);
         EXPECT_EQ(parts[2].start, v.start);
     },
     nullptr},
    // The first logical partition deleted: sfdisk moved the next one into
    // the container's first EBR. It gets its own EBR back, where it was, and
    // the table reads as before the deletion.
    {"NtfsFirstLogicalComesBackInFrontOfTheNext", 160,
     "label: dos\\n,8M,7\\n,,E\\n,8M,7\\n,16M,7\\n,8M,7\\n", 5, Fs::Ntfs, true, 1, 0x07, nullptr,
     -1,
     [](EndToEnd& t, const SfdiskPartition&) {
         const auto parts = SfdiskRead(t.Image());
         ASSERT_EQ(parts.size(), 5u) << DumpText(parts);
         EXPECT_EQ(parts[2].number, 5);
         EXPECT_EQ(parts[2].start, 20480u);
         EXPECT_EQ(parts[3].start, 38912u);  // the old p6, p6 again
         EXPECT_EQ(parts[4].start, 73728u);
     },
     nullptr},
    // Right at the start of the gap behind slot 2 there is no room for the
    // extended boot record a logical partition needs: the free slot 3 takes
    // the volume as a primary.
    {"VolumeAtTheGapStartBehindSlot2BecomesThePrimaryInSlot3", 160,
     "label: dos\\n,8M,7\\n,8M,7\\n,8M,7\\n,40M,c\\n", 4, Fs::Fat32, false, 3, 0x0C, nullptr, -1,
     [](EndToEnd& t, const SfdiskPartition& v) {
         const auto parts = SfdiskRead(t.Image());
         ASSERT_EQ(parts.size(), 4u) << DumpText(parts);
         EXPECT_EQ(parts[3].number, 4);
         EXPECT_EQ(parts[3].start, v.start);
     },
     nullptr},
    // Slot 1 holds a partition of type 0: the kernel and sfdisk see it, so
    // the map shows it and the restore leaves its slot alone.
    {"SlotOfATypeZeroPartitionIsNotTaken", 128, "label: dos\\n,8M,7\\n,8M,0\\n,40M,c\\n", 3,
     Fs::Fat32, false, 2, 0x0C, nullptr, -1,
     [](EndToEnd& t, const SfdiskPartition& v) {
         const auto parts = SfdiskRead(t.Image());
         ASSERT_EQ(parts.size(), 3u) << DumpText(parts);
         EXPECT_EQ(parts[1].number, 2);
         EXPECT_EQ(parts[1].type, 0x00u);
         EXPECT_EQ(parts[2].number, 3);
         EXPECT_EQ(parts[2].start, v.start);
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Images, RestoreCases, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Undo after something else changed the drive ----------------------------

// Once another tool has changed what a restore wrote, the undo would undo
// that tool's change too: it refuses and writes nothing. A copy of the image
// is another drive, with nothing to undo.
TEST_F(EndToEnd, UndoAfterAFurtherChangeIsRefused) {
    Partition(128, "label: dos\\n,8M,7\\nstart=20480,size=40M,type=c\\n");
    Fat32At(20480, 81920, 20480);
    Sh("sfdisk -q --delete disk.img 2");
    Restore(1);
    Sh("cp --sparse=always disk.img copy.img");
    Sh("sfdisk -q --part-type disk.img 2 b");
    const std::string changed = Digest(Image());

    const CommandResult r = Cli("undo disk.img");
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(texts::kUndoDriveChanged) + "\n");
    EXPECT_EQ(Digest(Image()), changed);

    const CommandResult copy = Cli("undo copy.img");
    EXPECT_EQ(copy.exitCode, 1) << copy.Describe();
    EXPECT_EQ(copy.err, std::string(texts::kNothingToUndo) + "\n");
}

// sfdisk puts the extended partition in slot 2 here and a primary in slot
// 4: erasing the only logical partition removes it and its container, and
// leaves partition 4 alone.
TEST_F(EndToEnd, ErasingTheOnlyLogicalPartitionKeepsThePrimaryInSlot3) {
    Partition(128, "label: dos\\n,8M,7\\n,60M,E\\n,8M,7\\n,8M,c\\n,40M,c\\n");
    const auto original = SfdiskRead(Image());
    ASSERT_EQ(original.size(), 5u) << DumpText(original);
    ASSERT_EQ(original[4].start, 20480u);
    Fat32At(20480, 81920, 2048);
    Snapshot("before.img");
    const DRIVE_LAYOUT_INFORMATION before = Layout();

    // In the disk's order: p1, logical 5 (D:), the rest of the extended
    // area as a gap, p3, p4, trailing gap.
    Erase(1);

    const auto parts = SfdiskRead(Image());
    ASSERT_EQ(parts.size(), 3u) << DumpText(parts);
    EXPECT_EQ(parts[0].start, original[0].start);
    EXPECT_EQ(parts[1].start, original[2].start);
    EXPECT_EQ(parts[2].start, original[3].start);
    EXPECT_EQ(parts[2].type, 0x0Cu);
    ExpectEraseChangedOnly("before.img", before, 20480);
}

// A FAT16 volume in a type 06 partition is shown as unformatted; it is
// never erased all the same, by the command line's rule or by the action.
TEST_F(EndToEnd, Fat16VolumeIsNeverErasedWhateverItsLabel) {
    Partition(64, "label: dos\\n,8M,7\\n,20M,6\\n");
    Sh("rm -f vol && truncate -s 20M vol && mkfs.fat -F 16 -n OLD vol >/dev/null && " +
       CopyIn(18432));
    Snapshot("before.img");
    const CommandResult scan = Cli("scan disk.img");
    EXPECT_NE(scan.out.find("未フォーマット"), std::string::npos) << scan.out;
    const CommandResult r = Cli("erase disk.img --yes --region 1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("FAT16 partitions"), std::string::npos) << r.err;
    EXPECT_TRUE(DifferingSectors(dir_.File("before.img"), Image()).empty());
}

// A disk whose size is no whole number of cylinders, as most are: its
// last logical partition runs to the real end. Both logical partitions come
// back one after the other, the second into the container the first made.
TEST_F(EndToEnd, LogicalPartitionsRunningToTheRealEndComeBack) {
    Partition(129, "label: dos\\n,8M,7\\n,8M,7\\n,8M,7\\n,,E\\n,40M,b\\n,,7\\n");
    const auto original = SfdiskRead(Image());
    ASSERT_EQ(original.size(), 6u) << DumpText(original);
    const SfdiskPartition p5 = original[4], p6 = original[5];
    ASSERT_EQ(p6.start + p6.size, 129u * 2048) << "p6 runs to the end of the image";
    ASSERT_GT(p6.start + p6.size, 16u * 16065) << "past the last whole cylinder";
    Fat32At(p5.start, p5.size, 2048);
    NtfsAt(p6.start, p6.size, 2048);
    Sh("sfdisk -q --delete disk.img 6 && sfdisk -q --delete disk.img 5 && "
       "sfdisk -q --delete disk.img 4");

    Restore(3);  // p1, p2, p3, the trailing gap
    ExpectPartition(p5.start, p5.size, 0x0B);
    Restore(4);  // p1, p2, p3, p5, the trailing gap
    ExpectPartition(p6.start, p6.size, 0x07);
    const auto parts = SfdiskRead(Image());
    ASSERT_EQ(parts.size(), 6u) << DumpText(parts);
    EXPECT_EQ(parts[3].start + parts[3].size, 129u * 2048) << "the container reaches the end";
    ExpectHealthyFat32(p5.start, p5.size);
    ExpectHealthyNtfs(p6.start, p6.size);
}

// Windows' system partition deleted and restored: with boot code in the MBR,
// a boot sector whose code loads BOOTMGR, and no other partition active, it
// is marked active again and the command line says so. A volume as mkfs.ntfs
// made it holds only code that says the disk does not boot: never marked.
TEST_F(EndToEnd, RestoredSystemPartitionIsActiveAgain) {
    for (const bool system : {true, false}) {
        SCOPED_TRACE(system ? "the code loads BOOTMGR" : "the code mkfs.ntfs writes");
        Sh("rm -f disk.img");
        Partition(128, "label: dos\\n,16M,7,*\\n,40M,c\\n");
        NtfsAt(2048, 32768, 2048);
        if (system)  // into the code area of the boot sector and of its backup
            for (const std::uint64_t sector : {2048u, 2048u + 32767u})
                Sh("printf 'BOOTMGR is missing' | dd of=disk.img bs=1 seek=" +
                   std::to_string(sector * 512 + 0x1A0) + " conv=notrunc status=none");
        Sh("printf '\\372\\63\\300\\216\\320' | dd of=disk.img conv=notrunc status=none");
        Sh("sfdisk -q --delete disk.img 1");
        ASSERT_FALSE(SfdiskRead(Image())[0].boot);
        const CommandResult r = Cli("restore disk.img --region 0");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, kRestored + "\n");
        EXPECT_EQ(r.err.find("marked active") != std::string::npos, system) << r.err;
        const auto parts = SfdiskRead(Image());
        ASSERT_EQ(parts.size(), 2u) << DumpText(parts);
        EXPECT_EQ(parts[0].start, 2048u);
        EXPECT_EQ(parts[0].boot, system);
        EXPECT_FALSE(parts[1].boot);
        ExpectHealthyNtfs(2048, 32768);
    }
}

// More than 2 TiB: an MBR addresses 2^32 - 1 sectors. A logical partition
// near the start comes back in a container that ends where the MBR stops
// addressing; a volume beyond that is refused, saying why.
TEST_F(EndToEnd, ThreeTerabyteDisk) {
    Sh("truncate -s 3T disk.img && printf 'label: dos\\n,8M,7\\n,8M,7\\n,8M,7\\n' | "
       "sfdisk -q disk.img >/dev/null");
    Fat32At(53248, 81920, 2048);  // 1 MiB into the gap behind p3
    const CommandResult r = Cli("restore disk.img --region 3");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto parts = SfdiskRead(Image());
    ASSERT_EQ(parts.size(), 5u) << DumpText(parts);
    EXPECT_EQ(parts[3].start, 51200u);
    EXPECT_EQ(parts[3].start + parts[3].size, 0xFFFFFFFFull);
    EXPECT_EQ(parts[4].start, 53248u);
    ExpectHealthyFat32(53248, 81920);

    // p1 reaches the MBR's limit; a volume behind it cannot be addressed.
    Sh("printf 'label: dos\\nstart=2048,size=4294965247,type=7\\n' | sfdisk -q disk.img "
       ">/dev/null");
    Fat32At(0xFFFFFFFFull + 2048, 81920, 0);
    Snapshot("before.img");
    const CommandResult refused = Cli("restore disk.img --region 1");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, std::string(texts::kNotAddressable) + "\n");
    EXPECT_TRUE(DifferingSectors(dir_.File("before.img"), Image()).empty());
}

// An erase stopped after its wipe: the partition is still listed, its first
// sector is zeros, so it has no file system and no letter. It is finished
// by its place in the map; a letterless partition with a file system is not.
TEST_F(EndToEnd, InterruptedEraseCanBeFinished) {
    // The Linux partition in front of it is listed too: the FAT32 one is
    // the last partition, as an erase needs.
    Partition(128, "label: dos\\n,8M,7\\n,16M,83\\n,40M,c\\n");
    Fat32At(51200, 81920, 51200);
    Sh("dd if=/dev/zero of=disk.img bs=512 seek=51200 count=1 conv=notrunc status=none");
    const CommandResult scan = Cli("scan disk.img");
    EXPECT_NE(scan.out.find(" FAT32"), std::string::npos) << scan.out;
    EXPECT_EQ(scan.out.find("D: FAT32"), std::string::npos) << scan.out;
    Snapshot("before.img");
    const DRIVE_LAYOUT_INFORMATION before = Layout();
    Erase(2);
    const auto parts = SfdiskRead(Image());
    ASSERT_EQ(parts.size(), 2u) << DumpText(parts);
    EXPECT_EQ(parts[1].number, 2);
    EXPECT_EQ(parts[1].type, 0x83u);
    for (std::uint64_t sector : DifferingSectors(dir_.File("before.img"), Image()))
        EXPECT_TRUE(TableSectors({before, Layout()}).count(sector)) << sector;
}

TEST_F(EndToEnd, LockedVolumeIsNotErased) {
    Partition(128, "label: dos\\n,8M,7\\n,40M,c\\n");
    Fat32At(18432, 81920, 18432);
    Snapshot("before.img");
    // Another program has the volume open: it holds a shared lock on it.
    const int fd = ::open(Image().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);

    const CommandResult r = Cli("erase disk.img --yes --region 1");
    ::close(fd);

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("FSCTL_LOCK_VOLUME failed!\nパーティションを消去できませんでした\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(DifferingSectors(dir_.File("before.img"), Image()).empty());
}

TEST_F(EndToEnd, CommandLineRefusesWhatTheWindowWouldNotEnable) {
    Partition(128, "label: dos\\n,8M,7\\n,40M,c\\n");
    Fat32At(18432, 81920, 18432);
    Snapshot("before.img");

    const CommandResult restoreOnPartition = Cli("restore disk.img --region 1");
    EXPECT_EQ(restoreOnPartition.exitCode, 1);
    EXPECT_NE(restoreOnPartition.err.find("not an unallocated gap"), std::string::npos);

    const CommandResult eraseOnGap = Cli("erase disk.img --yes --region 2");
    EXPECT_EQ(eraseOnGap.exitCode, 1);
    EXPECT_NE(eraseOnGap.err.find("cannot be erased"), std::string::npos);

    const CommandResult noSuchRegion = Cli("restore disk.img --region 9");
    EXPECT_EQ(noSuchRegion.exitCode, 1);

    // No terminal and no --yes: the question is answered Cancel.
    const CommandResult noAnswer = Cli("erase disk.img --region 1");
    EXPECT_EQ(noAnswer.exitCode, 1);
    EXPECT_EQ(noAnswer.err, "復元に失敗したパーティションをいったん消去します。続行しますか?\n");

    EXPECT_EQ(Cli("restore disk.img").exitCode, 2);
    EXPECT_EQ(Cli("erase disk.img --region x").exitCode, 2);
    EXPECT_TRUE(DifferingSectors(dir_.File("before.img"), Image()).empty());
}

}  // namespace
}  // namespace mosswick::testing
