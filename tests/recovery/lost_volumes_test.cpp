// Lost volumes brought back through mosswick-cli, on images made with
// sfdisk, mkfs.fat, mkfs.ntfs, mkfs.exfat, mkfs.ext4 and mkswap with files
// copied in: the restore button's windows (`restore` without --offset) and the
// search of a whole gap (`search`, then `restore --offset`). After the
// restores every volume passes its file system's check and its file reads
// back (blkid -p knows a swap area by its label and UUID), and only table
// sectors changed (and, for a volume found through its
// backup, its first sector); `undo` then gives back the damaged image.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "disk/boot_records.h"
#include "recovery/recovery_texts.h"
#include "tests/recovery/image_tools.h"
#include "tests/support/command_runner.h"
#include "tests/support/disk_test_util.h"
#include "tests/support/temp_dir.h"

namespace mosswick::testing {
namespace {

const std::string kRestored = "パーティションを復元しました";
const std::string kNotFound = "ブートセクタが見つかりませんでした";
const std::string kHello = "hello from the lost volume";

constexpr std::uint64_t kCylinder = 255 * 63;

// Fat32Small: a FAT32 under 65525 clusters, which mtools takes for FAT16 and
// cannot write to: made without the file, checked by fsck.fat alone.
enum class Fs { Fat32, Fat32Small, Ntfs, Exfat, Ext4, Swap };

constexpr const char* kSwapUuid = "5d3c1f0e-2b7a-4c89-9e41-0a6b8d2f7c13";

struct Volume {
    Fs fs;
    std::uint64_t sector;   // its first sector on the disk
    std::uint64_t sectors;  // the size of the file it is made in
    std::uint64_t hidden;   // what FAT32 and NTFS record as their start
};

struct TableEntry {
    std::uint8_t type;
    std::uint64_t start, count;  // sectors, from the table sector's base
};
struct TableSector {
    std::uint64_t sector;
    std::vector<TableEntry> entries;
};

// How a volume is brought back, and what must happen.
struct Step {
    enum Kind {
        Button,              // `restore --region R`: restored
        ButtonFindsNothing,  // ... "ブートセクタが見つかりませんでした", nothing written
        Search,              // `search` lists it at `sector`, `restore --offset` restores it
        SearchFindsNothing,  // `search` lists nothing
    } kind;
    int region;
    std::uint64_t sector = 0;
    const char* foundBy = "boot sector";
};

struct Partition {
    std::uint64_t start, size;
    unsigned type;        // the type byte
    bool healthy = true;  // its volume passes its check
};

struct Case {
    const char* name;
    std::uint64_t diskSectors;
    std::string sfdisk;               // the table, or empty for `tables`
    std::vector<TableSector> tables;  // table sectors written directly (Windows XP's layout)
    std::vector<Volume> volumes;
    std::string damage;  // shell, run after the volumes are in
    std::vector<Step> steps;
    std::vector<Partition> back;  // in the table afterwards
    const char* skip = nullptr;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// A disk as Windows XP lays it out: the first partition one track in, each
// logical partition one track behind its EBR, everything on cylinders. The
// FAT32 volumes are made by mkfs.fat, which rounds them down to whole tracks
// of its own (32 sectors): 80256 of the partition's 80262 sectors.
constexpr std::uint64_t kXpExtended = 5 * kCylinder;  // 80325
constexpr std::uint64_t kXpDisk = 16 * kCylinder;
const std::vector<TableSector> kXpTables = {
    {0, {{0x0C, 63, 80262}, {0x0F, kXpExtended, kXpDisk - kXpExtended}}},
    {kXpExtended, {{0x07, 63, 48132}, {0x05, 3 * kCylinder, 5 * kCylinder}}},
    {8 * kCylinder, {{0x0B, 63, 80262}, {0x05, 8 * kCylinder, 3 * kCylinder}}},
    {13 * kCylinder, {{0x07, 63, 48132}}},
};
const std::vector<Volume> kXpVolumes = {
    {Fs::Fat32, 63, 80262, 63},
    {Fs::Ntfs, 80388, 48132, 63},
    {Fs::Fat32, 128583, 80262, 63},
    {Fs::Exfat, 208908, 48132, 0},
};

// A small first partition at 1 MiB and room behind it.
const std::string kOnePartition = "label: dos\nstart=2048, size=16384, type=7\n";

std::string ZeroSector(std::uint64_t sector) {
    return "dd if=/dev/zero of=disk.img bs=512 seek=" + std::to_string(sector) +
           " count=1 conv=notrunc status=none";
}

const Case kCases[] = {
    {"XpFirstPartitionDeleted",
     kXpDisk,
     "",
     kXpTables,
     kXpVolumes,
     "sfdisk -q --delete disk.img 1",
     {{Step::Button, 0}},
     {{63, 80262, 0x0C}, {80388, 48132, 0x07}}},
    {"XpFirstLogicalDeleted",
     kXpDisk,
     "",
     kXpTables,
     kXpVolumes,
     "sfdisk -q --delete disk.img 5",
     {{Step::Button, 1}},
     {{80388, 48132, 0x07}}},
    {"XpMiddleLogicalDeleted",
     kXpDisk,
     "",
     kXpTables,
     kXpVolumes,
     "sfdisk -q --delete disk.img 6",
     {{Step::Button, 2}},
     {{80388, 48132, 0x07}, {128583, 80262, 0x0B}, {208908, 48132, 0x07}}},
    {"XpLastLogicalDeleted",
     kXpDisk,
     "",
     kXpTables,
     kXpVolumes,
     "sfdisk -q --delete disk.img 7",
     {{Step::Button, 3}},
     {{208908, 48132, 0x07}}},
    // Each logical partition comes back in turn from its leftover EBR, the
    // first two as primary partitions, the last in a new extended one.
    {"XpExtendedPartitionDeleted",
     kXpDisk,
     "",
     kXpTables,
     kXpVolumes,
     "sfdisk -q --delete disk.img 2",
     {{Step::Button, 1}, {Step::Button, 2}, {Step::Button, 3}},
     {{63, 80262, 0x0C}, {80388, 48132, 0x07}, {128583, 80262, 0x0C}, {208908, 48132, 0x07}}},
    // A USB stick whose one volume starts one track in: its partition ended
    // on a cylinder, 96390.
    {"StickVolumeOneTrackIn",
     131072,
     "label: dos\n",
     {},
     {{Fs::Fat32, 63, 81920, 63}},
     "",
     {{Step::Button, 0}},
     {{63, 96327, 0x0C}}},
    // ... or 32 sectors in, where no window looks: the search finds it.
    {"StickVolume32SectorsIn",
     131072,
     "label: dos\n",
     {},
     {{Fs::Fat32, 32, 81920, 32}},
     "",
     {{Step::ButtonFindsNothing, 0}, {Step::Search, 0, 32}},
     {{32, 81920, 0x0C}}},
    // Before the first partition, at no alignment: the MiB grid the other
    // partition shows takes the partition to 83968 sectors.
    {"VolumeAtSector100",
     409600,
     "label: dos\nstart=204800, size=81920, type=7\n",
     {},
     {{Fs::Fat32, 100, 81920, 100}},
     "",
     {{Step::Search, 0, 100}},
     {{100, 83868, 0x0C}, {204800, 81920, 0x07}}},
    {"VolumeAtSector2111",
     131072,
     "label: dos\n",
     {},
     {{Fs::Ntfs, 2111, 32768, 2111}},
     "",
     {{Step::Search, 0, 2111}},
     {{2111, 32768, 0x07}}},
    {"ExfatOneMiBIntoTheGap",
     131072,
     kOnePartition,
     {},
     {{Fs::Exfat, 20480, 32768, 0}},
     "",
     {{Step::Button, 1}},
     {{20480, 32768, 0x07}}},
    {"Ext4AtTheGapStart",
     131072,
     kOnePartition,
     {},
     {{Fs::Ext4, 18432, 40960, 0}},
     "",
     {{Step::Button, 1}},
     {{18432, 40960, 0x83}}},
    // Under 32 MiB, mkfs.fat counts a FAT32 volume's sectors in the 16-bit
    // field and leaves the 32-bit one 0.
    {"Fat32CountedInTheSixteenBitField",
     131072,
     kOnePartition,
     {},
     {{Fs::Fat32Small, 18432, 40960, 18432}},
     "",
     {{Step::Button, 1}},
     {{18432, 40960, 0x0C}}},
    {"SwapAtTheGapStart",
     131072,
     kOnePartition,
     {},
     {{Fs::Swap, 18432, 40960, 0}},
     "",
     {{Step::Button, 1}},
     {{18432, 40960, 0x82}}},
    // Its signature is in the eighth sector, where it is no volume's start;
    // the area starts a page before.
    {"SwapFoundBySearch",
     131072,
     kOnePartition,
     {},
     {{Fs::Swap, 30000, 40960, 0}},
     "",
     {{Step::ButtonFindsNothing, 1}, {Step::Search, 1, 30000}},
     {{30000, 41680, 0x82}}},
    // An extended partition deleted with the data volume and the swap area
    // in it: each comes back from the restore's windows, the swap area with
    // the length its leftover EBR records.
    {"SwapLostWithTheExtendedPartition",
     262144,
     "label: dos\nstart=2048, size=16384, type=7\nstart=18432, size=243712, type=5\n"
     "start=20480, size=81920, type=b\nstart=104448, size=40960, type=82\n",
     {},
     {{Fs::Fat32, 20480, 81920, 2048}, {Fs::Swap, 104448, 40960, 0}},
     "sfdisk -q --delete disk.img 2",
     {{Step::Button, 1}, {Step::Button, 2}},
     {{20480, 81920, 0x0C}, {104448, 40960, 0x82}}},
    // On no grid of its own: the MiB grid of the other partition.
    {"Ext4FoundBySearch",
     131072,
     kOnePartition,
     {},
     {{Fs::Ext4, 30000, 40960, 0}},
     "",
     {{Step::Search, 1, 30000}},
     {{30000, 41680, 0x83}}},
    // Zeroed boot sectors: the windows never take the backup for a start;
    // the search finds the volume through it.
    {"Fat32ThroughItsBackup",
     131072,
     kOnePartition,
     {},
     {{Fs::Fat32, 20480, 81920, 20480}},
     ZeroSector(20480),
     {{Step::ButtonFindsNothing, 1}, {Step::Search, 1, 20480, "backup"}},
     {{20480, 81920, 0x0C}}},
    {"NtfsThroughItsBackup",
     131072,
     kOnePartition,
     {},
     {{Fs::Ntfs, 20480, 32768, 20480}},
     ZeroSector(20480),
     {{Step::ButtonFindsNothing, 1}, {Step::Search, 1, 20480, "backup"}},
     {{20480, 32768, 0x07}}},
    {"ExfatThroughItsBackup",
     131072,
     kOnePartition,
     {},
     {{Fs::Exfat, 20480, 32768, 0}},
     ZeroSector(20480),
     {{Step::ButtonFindsNothing, 1}, {Step::Search, 1, 20480, "backup"}},
     {{20480, 32768, 0x07}}},
    // The erase zeroes the first sector and drops the entry; the restore
    // of the same gap must not take the backup 6 sectors on for the start.
    {"ErasedFat32IsNeverSixSectorsLate",
     131072,
     "label: dos\nstart=2048, size=16384, type=7\nstart=18432, size=81920, type=c\n",
     {},
     {{Fs::Fat32, 18432, 81920, 18432}},
     std::string(MOSSWICK_CLI) + " erase disk.img --yes --region 1",
     {{Step::ButtonFindsNothing, 1}, {Step::Search, 1, 18432, "backup"}},
     {{18432, 81920, 0x0C}}},
    // An NTFS partition of exactly its recorded sectors leaves its backup
    // in the first sector of the gap behind it.
    {"NtfsBackupBehindAnExactPartition",
     131072,
     "label: dos\nstart=2048, size=32767, type=7\n",
     {},
     {{Fs::Ntfs, 2048, 32768, 2048}},
     "",
     {{Step::ButtonFindsNothing, 1}, {Step::SearchFindsNothing, 1}},
     {{2048, 32767, 0x07, false}}},
};

class LostVolumes : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const std::string missing =
            MissingTools({"sfdisk", "mkfs.fat", "fsck.fat", "mcopy", "mtype", "mkfs.ntfs", "ntfscp",
                          "ntfsfix", "ntfscat", "mkfs.exfat", "fsck.exfat", "mkfs.ext4", "e2fsck",
                          "debugfs", "mkswap", "blkid", "dd", "truncate"});
        if (!missing.empty()) GTEST_SKIP() << "needs these tools: " << missing;
        if (GetParam().skip) GTEST_SKIP() << GetParam().skip;
        ASSERT_FALSE(dir_.Path().empty()) << "cannot make a temporary folder";
        Sh("printf '%s' '" + kHello + "' > hello.txt && mkdir -p files && cp hello.txt files/");
    }

    std::string Image() const { return dir_.File("disk.img"); }

    void Sh(const std::string& command) {
        const CommandResult r = RunShell("set -e; " + command, dir_.Path());
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.out << r.err;
    }
    CommandResult Cli(const std::string& args) {
        return RunShell(std::string(MOSSWICK_CLI) + " " + args, dir_.Path());
    }

    void Build(const Case& c) {
        Sh("truncate -s " + std::to_string(c.diskSectors * 512) + " disk.img");
        if (!c.sfdisk.empty()) Sh("printf '" + c.sfdisk + "' | sfdisk -q disk.img >/dev/null");
        for (const TableSector& table : c.tables) WriteTable(table);
        for (const Volume& v : c.volumes) {
            Sh("rm -f vol && truncate -s " + std::to_string(v.sectors * 512) + " vol && " +
               MakeFs(v) + " && dd if=vol of=disk.img bs=1M oflag=seek_bytes seek=" +
               std::to_string(v.sector * 512) + " conv=notrunc,sparse status=none");
        }
    }

    static std::string MakeFs(const Volume& v) {
        const std::string hidden = std::to_string(v.hidden);
        switch (v.fs) {
            case Fs::Fat32:
                return "mkfs.fat -F 32 -s 1 -h " + hidden +
                       " -n LOST vol >/dev/null && "
                       "mcopy -i vol hello.txt ::/HELLO.TXT";
            case Fs::Fat32Small:
                return "mkfs.fat -F 32 -s 1 -h " + hidden + " -n LOST vol >/dev/null 2>&1";
            case Fs::Ntfs:
                return "mkfs.ntfs -q -f -F -p " + hidden +
                       " -H 255 -S 63 -L Lost vol >/dev/null 2>&1 && "
                       "ntfscp vol hello.txt HELLO.TXT";
            case Fs::Exfat: return "mkfs.exfat -L Lost vol >/dev/null";
            case Fs::Ext4: return "mkfs.ext4 -q -F -L lost -d files vol";
            // mkswap warns of the file's mode and of its holes.
            case Fs::Swap:
                return std::string("mkswap -L lost -U ") + kSwapUuid + " vol >/dev/null 2>&1";
        }
        return "false";
    }

    // An MBR or EBR: these entries, the rest of the sector zero.
    void WriteTable(const TableSector& table) {
        MbrSector sector{};
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            sector.entries[i].type = table.entries[i].type;
            sector.entries[i].startSector.set(static_cast<std::uint32_t>(table.entries[i].start));
            sector.entries[i].sectorCount.set(static_cast<std::uint32_t>(table.entries[i].count));
        }
        sector.signature.set(kBootSignature);
        std::fstream file(Image(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(table.sector * 512));
        file.write(reinterpret_cast<const char*>(&sector), sizeof sector);
    }

    // The search lists the volume at `sector` as `foundBy`, fitting; the
    // offset it prints is what `restore --offset` takes.
    void SearchAndRestore(const Step& step) {
        const CommandResult search =
            Cli("search disk.img --json --region " + std::to_string(step.region));
        ASSERT_EQ(search.exitCode, 0) << search.err;
        const auto listed = nlohmann::json::parse(search.out);
        const nlohmann::json* found = nullptr;
        for (const auto& candidate : listed["candidates"])
            if (candidate["offset"] == step.sector * 512) found = &candidate;
        ASSERT_NE(found, nullptr) << search.out;
        EXPECT_EQ((*found)["found_by"], step.foundBy);
        EXPECT_EQ((*found)["fits"], true);
        const std::string offset = std::to_string((*found)["offset"].get<std::uint64_t>());
        const CommandResult r = Cli("restore disk.img --yes --region " +
                                    std::to_string(step.region) + " --offset " + offset);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, kRestored + "\n");
    }

    void Run(const Step& step) {
        const std::string region = std::to_string(step.region);
        switch (step.kind) {
            case Step::Button: {
                const CommandResult r = Cli("restore disk.img --region " + region);
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(r.out, kRestored + "\n");
                EXPECT_EQ(r.err, "");
                return;
            }
            case Step::ButtonFindsNothing: {
                Sh("cp --sparse=always disk.img unchanged.img");
                const CommandResult r = Cli("restore disk.img --region " + region);
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, kNotFound + "\n");
                EXPECT_TRUE(DifferingSectors(dir_.File("unchanged.img"), Image()).empty());
                return;
            }
            case Step::Search: SearchAndRestore(step); return;
            case Step::SearchFindsNothing: {
                const CommandResult r = Cli("search disk.img --json --region " + region);
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_TRUE(nlohmann::json::parse(r.out)["candidates"].empty()) << r.out;
                return;
            }
        }
    }

    void ExpectHealthy(const Volume& v, const SfdiskPartition& p) {
        Sh("dd if=disk.img of=volume.img bs=1M iflag=skip_bytes,count_bytes skip=" +
           std::to_string(p.start * 512) + " count=" + std::to_string(p.size * 512) +
           " status=none");
        std::string check, read;
        switch (v.fs) {
            case Fs::Fat32:
                check = "fsck.fat -n volume.img";
                read = "mtype -i volume.img ::/HELLO.TXT";
                break;
            case Fs::Fat32Small: check = "fsck.fat -n volume.img"; break;
            case Fs::Ntfs:
                check = "ntfsfix -n volume.img";
                read = "ntfscat volume.img HELLO.TXT";
                break;
            case Fs::Exfat:
                check = "fsck.exfat -n volume.img";
                break;  // no exFAT driver here to read files
            case Fs::Ext4:
                check = "e2fsck -fn volume.img";
                read = "debugfs -R 'cat /hello.txt' volume.img 2>/dev/null";
                break;
            case Fs::Swap:
                check = std::string("blkid -p -o export volume.img > probe.txt && ") +
                        "grep -qx TYPE=swap probe.txt && grep -qx LABEL=lost probe.txt && " +
                        "grep -qx UUID=" + kSwapUuid + " probe.txt";
                break;  // nothing to read back
        }
        const CommandResult fsck = RunShell(check, dir_.Path());
        EXPECT_EQ(fsck.exitCode, 0) << check << " at sector " << p.start << "\n"
                                    << fsck.out << fsck.err;
        if (read.empty()) return;
        const CommandResult file = RunShell(read, dir_.Path());
        EXPECT_EQ(file.out, kHello) << read << " at sector " << p.start << "\n" << file.err;
    }

    TempDir dir_;
};

TEST_P(LostVolumes, ComeBackWholeAndNothingElseChanges) {
    const Case& c = GetParam();
    Build(c);
    if (!c.damage.empty()) Sh(c.damage);
    Sh("cp --sparse=always disk.img damaged.img");
    DRIVE_LAYOUT_INFORMATION damaged{};
    ASSERT_TRUE(ReadLayout(Image(), damaged));

    std::set<std::uint64_t> firstSectors;  // of volumes found through a backup
    for (const Step& step : c.steps) {
        Run(step);
        if (step.kind == Step::Search && std::string(step.foundBy) == "backup")
            firstSectors.insert(step.sector);
    }

    const auto parts = SfdiskRead(Image());
    // Every partition there was is still there as it was (containers may
    // move to another slot, their place stays), and the MBR keeps its boot
    // code and disk signature.
    for (const auto& had : SfdiskRead(dir_.File("damaged.img"))) {
        bool kept = false;
        for (const auto& p : parts)
            kept = kept || (p.start == had.start && p.size == had.size && p.type == had.type);
        EXPECT_TRUE(kept) << "partition " << had.number << " at sector " << had.start
                          << " changed\n"
                          << DumpText(parts);
    }
    EXPECT_EQ(ReadRange(Image(), 0, 446), ReadRange(dir_.File("damaged.img"), 0, 446));
    for (const Partition& want : c.back) {
        const SfdiskPartition* got = nullptr;
        for (const auto& p : parts)
            if (p.start == want.start) got = &p;
        ASSERT_NE(got, nullptr) << "nothing at sector " << want.start << "\n" << DumpText(parts);
        EXPECT_EQ(got->size, want.size) << DumpText(parts);
        EXPECT_EQ(got->type, want.type) << DumpText(parts);
        for (const Volume& v : c.volumes)
            if (v.sector == want.start && want.healthy) ExpectHealthy(v, *got);
    }

    DRIVE_LAYOUT_INFORMATION now{};
    ASSERT_TRUE(ReadLayout(Image(), now));
    const auto tables = TableSectors({damaged, now});
    for (std::uint64_t s : DifferingSectors(dir_.File("damaged.img"), Image()))
        EXPECT_TRUE(tables.count(s) || firstSectors.count(s))
            << "sector " << s
            << " changed, which is neither a table sector nor a restored first sector";
    for (std::uint64_t s : firstSectors)
        EXPECT_NE(ReadRange(Image(), s * 512, 512), std::vector<std::uint8_t>(512, 0))
            << "the backup was not copied over the first sector " << s;

    // Every restore was journalled before it wrote, the backup's copy over a
    // first sector included: undoing them gives the damaged image back (an
    // erase that did the damage stays recorded before them).
    for (const Step& step : c.steps) {
        if (step.kind != Step::Button && step.kind != Step::Search) continue;
        const CommandResult r = Cli("undo disk.img");
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    const CommandResult same = RunShell("cmp damaged.img disk.img", dir_.Path());
    EXPECT_EQ(same.exitCode, 0) << "the undo did not give back the damaged image\n" << same.out;
}

INSTANTIATE_TEST_SUITE_P(Disks, LostVolumes, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mosswick::testing
