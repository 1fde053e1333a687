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
#include "tests/recovery/volume_images.h"
#include "tests/support/command_runner.h"
#include "tests/support/disk_test_util.h"
#include "tests/support/temp_dir.h"

namespace mosswick::testing {
namespace {

const std::string kRestored = "パーティションを復元しました";
const std::string kNotFound = "ブートセクタが見つかりませんでした";

constexpr std::uint64_t kCylinder = 255 * 63;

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
        // `search` lists it at `sector`, not fitting, colliding with layout
        // entry `collidesWith`, an empty partition: `restore --offset`
        // answered no writes nothing, with --yes it takes that entry's place
        SearchReplaces,
        // ... colliding with a partition that holds a file system: the
        // restore is refused, naming partition number `collidesWith` + 1
        SearchOverlaps,
    } kind;
    int region;
    std::uint64_t sector = 0;
    const char* foundBy = "boot sector";
    int collidesWith = -1;
};

struct Partition {
    std::uint64_t start, size;
    unsigned type;        // the type byte
    bool healthy = true;  // its volume passes its check
    int number = 0;       // its device number, where it matters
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
    std::uint64_t replaced = 0;  // the start of a partition a step may replace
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

// An XP-era dual boot: Windows' C: one track in, the ext3 root and an
// extended partition with a FAT32 data volume and the swap area, all on
// cylinders as the installers of the time laid them out.
constexpr std::uint64_t kDualDisk = 16 * kCylinder;
const std::vector<TableSector> kDualTables = {
    {0,
     {{0x07, 63, 48132},
      {0x83, 3 * kCylinder, 4 * kCylinder},
      {0x0F, 7 * kCylinder, 9 * kCylinder}}},
    {7 * kCylinder, {{0x0B, 63, 80262}, {0x05, 5 * kCylinder, 4 * kCylinder}}},
    {12 * kCylinder, {{0x82, 63, 64197}}},
};
const std::vector<Volume> kDualVolumes = {
    {Fs::Ntfs, 63, 48132, 63},
    {Fs::Ext3, 48195, 64260, 0},
    {Fs::Fat32, 112518, 80262, 63},
    {Fs::Swap, 192843, 64197, 0},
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
    // An XP-era dual boot whose C: was deleted: it comes back into the free
    // slot 1, and the ext3 root stays the second partition (/dev/sda2).
    {"DualBootCComesBackIntoTheFreeSlot1",
     kDualDisk,
     "",
     kDualTables,
     kDualVolumes,
     "sfdisk -q --delete disk.img 1",
     {{Step::Button, 0}},
     {{63, 48132, 0x07, true, 1}, {48195, 64260, 0x83, true, 2}}},
    // ... whose extended partition was deleted: the FAT32 volume comes back
    // as the primary in the lowest free slot, the swap area behind it in a
    // new extended partition in the last.
    {"DualBootFat32AndSwapComeBackBehindTheRoot",
     kDualDisk,
     "",
     kDualTables,
     kDualVolumes,
     "sfdisk -q --delete disk.img 3",
     {{Step::Button, 2}, {Step::Button, 3}},
     {{48195, 64260, 0x83, true, 2},
      {112518, 80262, 0x0C, true, 3},
      {192843, 64197, 0x82, true, 5}}},
    // Between an ext4 root and its swap area, as parted lays them out.
    {"Fat32BetweenALinuxRootAndItsSwap",
     262144,
     "label: dos\nstart=2048, size=40960, type=83\nstart=43008, size=81920, type=c\n"
     "start=124928, size=40960, type=82\n",
     {},
     {{Fs::Ext4, 2048, 40960, 0}, {Fs::Fat32, 43008, 81920, 43008}, {Fs::Swap, 124928, 40960, 0}},
     "sfdisk -q --delete disk.img 2",
     {{Step::Button, 1}},
     {{2048, 40960, 0x83, true, 1}, {43008, 81920, 0x0C, true, 2}, {124928, 40960, 0x82, true, 3}}},
    // Slots 1 and 3 in use, 2 and 4 free, the volume right at the start of
    // the trailing gap: no room for an EBR in front of it, so it is listed
    // as fitting and comes back as a primary in the lowest free slot.
    {"AtTheTrailingGapsStartWithTwoFreeSlots",
     262144,
     "label: dos\nstart=2048, size=16384, type=7\nstart=18432, size=16384, type=83\n"
     "start=34816, size=16384, type=7\nstart=51200, size=81920, type=c\n",
     {},
     {{Fs::Fat32, 51200, 81920, 51200}},
     "sfdisk -q --delete disk.img 2 && sfdisk -q --delete disk.img 4",
     {{Step::Search, 3, 51200}},
     {{34816, 16384, 0x07, true, 3}, {51200, 81920, 0x0C, true, 2}}},
    // A newer partition made over the start of a lost NTFS volume and never
    // formatted (its first sectors wiped): the backup behind it finds the
    // volume, which takes that partition's place once the user agrees.
    {"UnderANewerEmptyPartition",
     131072,
     "label: dos\nstart=2048, size=16384, type=7\nstart=20480, size=8192, type=83\n",
     {},
     {{Fs::Ntfs, 20480, 32768, 20480}},
     "dd if=/dev/zero of=disk.img bs=512 seek=20480 count=16 conv=notrunc status=none",
     {{Step::SearchReplaces, 2, 20480, "backup", 1}},
     {{20480, 32768, 0x07, true, 2}},
     nullptr,
     20480},
    // A newer partition made and formatted (ext4) over the end of a lost
    // NTFS volume: the volume is listed, not fitting, and its restore stays
    // refused, naming that partition.
    {"IntoANewerFormattedPartition",
     131072,
     "label: dos\nstart=2048, size=16384, type=7\nstart=40960, size=16384, type=83\n",
     {},
     {{Fs::Ntfs, 20480, 32768, 20480}, {Fs::Ext4, 40960, 16384, 0}},
     "",
     {{Step::SearchOverlaps, 1, 20480, "boot sector", 1}},
     {{40960, 16384, 0x83, true, 2}}},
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
        for (const Volume& v : c.volumes) Sh(PutVolumeCommand(v));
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

    // The search lists the volume at `sector`, not fitting, colliding with
    // layout entry `collidesWith`.
    nlohmann::json ListedColliding(const Step& step) {
        const CommandResult search =
            Cli("search disk.img --json --region " + std::to_string(step.region));
        EXPECT_EQ(search.exitCode, 0) << search.err;
        const nlohmann::json listed = nlohmann::json::parse(search.out);
        for (const auto& candidate : listed["candidates"]) {
            if (candidate["offset"] != step.sector * 512) continue;
            EXPECT_EQ(candidate["found_by"], step.foundBy);
            EXPECT_EQ(candidate["fits"], false);
            EXPECT_EQ(candidate["collides_with"], step.collidesWith);
            return candidate;
        }
        ADD_FAILURE() << "not listed at sector " << step.sector << "\n" << search.out;
        return {};
    }

    // The partition in the way as the question and the refusal name it.
    static std::string Named(const Step& step) {
        return "パーティション " + std::to_string(step.collidesWith + 1) + "(";
    }

    void SearchAndReplace(const Step& step) {
        if (ListedColliding(step).is_null()) return;
        const std::string restore = "restore disk.img --region " + std::to_string(step.region) +
                                    " --offset " + std::to_string(step.sector * 512);
        Sh("cp --sparse=always disk.img unchanged.img");
        const CommandResult no = Cli(restore + " </dev/null");
        EXPECT_NE(no.exitCode, 0);
        EXPECT_NE(no.err.find(Named(step)), std::string::npos) << no.err;
        EXPECT_TRUE(DifferingSectors(dir_.File("unchanged.img"), Image()).empty())
            << "an answer of no wrote";
        const CommandResult yes = Cli(restore + " --yes");
        EXPECT_EQ(yes.exitCode, 0) << yes.err;
        EXPECT_EQ(yes.out, kRestored + "\n");
    }

    void SearchAndRefuse(const Step& step) {
        if (ListedColliding(step).is_null()) return;
        Sh("cp --sparse=always disk.img unchanged.img");
        const CommandResult r =
            Cli("restore disk.img --yes --region " + std::to_string(step.region) + " --offset " +
                std::to_string(step.sector * 512));
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find(Named(step)), std::string::npos) << r.err;
        EXPECT_TRUE(DifferingSectors(dir_.File("unchanged.img"), Image()).empty());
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
            case Step::SearchReplaces: SearchAndReplace(step); return;
            case Step::SearchOverlaps: SearchAndRefuse(step); return;
            case Step::SearchFindsNothing: {
                const CommandResult r = Cli("search disk.img --json --region " + region);
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_TRUE(nlohmann::json::parse(r.out)["candidates"].empty()) << r.out;
                return;
            }
        }
    }

    void ExpectHealthy(const Volume& v, const SfdiskPartition& p) {
        Sh(ExtractCommand(p.start, p.size));
        const std::string check = CheckCommand(v.fs);
        const CommandResult fsck = RunShell(check, dir_.Path());
        EXPECT_EQ(fsck.exitCode, 0) << check << " at sector " << p.start << "\n"
                                    << fsck.out << fsck.err;
        const std::string read = ReadCommand(v.fs);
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
        if ((step.kind == Step::Search || step.kind == Step::SearchReplaces) &&
            std::string(step.foundBy) == "backup")
            firstSectors.insert(step.sector);
    }

    const auto parts = SfdiskRead(Image());
    // Every partition there was is still there as it was (containers may
    // move to another slot, their place stays), a primary one under its
    // number, and the MBR keeps its boot code and disk signature. Only a
    // partition the user agreed to replace goes.
    for (const auto& had : SfdiskRead(dir_.File("damaged.img"))) {
        if (c.replaced != 0 && had.start == c.replaced) continue;
        const SfdiskPartition* kept = nullptr;
        for (const auto& p : parts)
            if (p.start == had.start && p.size == had.size && p.type == had.type) kept = &p;
        EXPECT_TRUE(kept) << "partition " << had.number << " at sector " << had.start
                          << " changed\n"
                          << DumpText(parts);
        if (kept && had.number <= 4 && !IsContainerType(std::uint8_t(had.type))) {
            EXPECT_EQ(kept->number, had.number) << "a live partition was renumbered\n"
                                                << DumpText(parts);
        }
    }
    EXPECT_EQ(ReadRange(Image(), 0, 446), ReadRange(dir_.File("damaged.img"), 0, 446));
    for (const Partition& want : c.back) {
        const SfdiskPartition* got = nullptr;
        for (const auto& p : parts)
            if (p.start == want.start) got = &p;
        ASSERT_NE(got, nullptr) << "nothing at sector " << want.start << "\n" << DumpText(parts);
        EXPECT_EQ(got->size, want.size) << DumpText(parts);
        EXPECT_EQ(got->type, want.type) << DumpText(parts);
        if (want.number != 0) {
            EXPECT_EQ(got->number, want.number) << DumpText(parts);
        }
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
        if (step.kind != Step::Button && step.kind != Step::Search &&
            step.kind != Step::SearchReplaces)
            continue;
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
