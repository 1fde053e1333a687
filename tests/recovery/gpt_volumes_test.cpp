// Lost partitions of GPT disks brought back through mosswick-cli, on images
// partitioned with sgdisk and sfdisk, volumes made with mkfs.fat,
// mkfs.ntfs, mkfs.exfat, mkfs.ext4 and mkswap with files copied in, and
// partitions deleted with `sgdisk -d` and `sfdisk --delete`. Afterwards
// sgdisk -v finds no problem, sfdisk shows the entry with the file
// system's type GUID and the volume's label as its name, every volume
// passes its check and its file reads back, only the two headers and
// arrays changed (and a first sector copied from its backup), and `undo`
// gives back the image as it was. The erase and the repair are checked the
// same way, and what is refused writes nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/recovery/image_tools.h"
#include "tests/support/command_runner.h"
#include "tests/support/disk_test_util.h"
#include "tests/support/temp_dir.h"

namespace mosswick::testing {
namespace {

const std::string kRestored = "パーティションを復元しました";
const std::string kNotFound = "ブートセクタが見つかりませんでした";
const std::string kHello = "hello from the lost volume";

const std::string kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const std::string kLinuxFs = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
const std::string kLinuxSwap = "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F";

constexpr std::uint64_t kDiskSectors = 524288;  // 256 MiB

enum class Fs { None, Fat32, Ntfs, Exfat, Ext4, Swap };

struct Volume {
    Fs fs;
    std::uint64_t sector, sectors;
    const char* label;
};

struct Step {
    enum Kind {
        Button,              // `restore --region R`: restored
        ButtonFindsNothing,  // "ブートセクタが見つかりませんでした", nothing written
        Search,              // `search` lists it at `sector`, `restore --offset` restores it
    } kind;
    int region;
    std::uint64_t sector = 0;
    const char* foundBy = "boot sector";
};

struct Back {
    std::uint64_t start, size;
    std::string type;
    std::string name;
};

struct Case {
    const char* name;
    std::string partition;  // shell that partitions disk.img
    std::vector<Volume> volumes;
    std::string damage;  // shell run after the volumes are in
    std::vector<Step> steps;
    Back back;  // the restored entry
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// EFI system 100 MiB, Microsoft reserved 16 MiB, Windows (C:) and its
// recovery partition, as Windows lays a disk out.
const std::string kWindowsLayout =
    "sgdisk -n1:2048:+100M -t1:ef00 -n2:0:+16M -t2:0c01 -n3:0:+96M -t3:0700 "
    "-n4:0:+40M -t4:2700 disk.img >/dev/null";
const std::vector<Volume> kWindowsVolumes = {
    {Fs::Fat32, 2048, 204800, "SYSTEM"},
    {Fs::None, 206848, 32768, ""},
    {Fs::Ntfs, 239616, 196608, "Windows"},
    {Fs::Ntfs, 436224, 81920, "Recovery"},
};

// EFI, ext4 root, swap, ext4 home, as a Linux installer lays it out.
const std::string kLinuxLayout =
    "sgdisk -n1:2048:+64M -t1:ef00 -n2:0:+64M -t2:8304 -n3:0:+32M -t3:8200 "
    "-n4:0:+80M -t4:8302 disk.img >/dev/null";
const std::vector<Volume> kLinuxVolumes = {
    {Fs::Fat32, 2048, 131072, "EFI"},
    {Fs::Ext4, 133120, 131072, "root"},
    {Fs::Swap, 264192, 65536, "swap"},
    {Fs::Ext4, 329728, 163840, "home"},
};

// One NTFS partition at 1 MiB and room behind it, by sfdisk.
const std::string kSmallLayout = "printf 'label: gpt\\nstart=2048, size=16384, type=" + kBasicData +
                                 "\\n' | sfdisk -q disk.img >/dev/null";

std::string ZeroSector(std::uint64_t sector) {
    return "dd if=/dev/zero of=disk.img bs=512 seek=" + std::to_string(sector) +
           " count=1 conv=notrunc status=none";
}

const Case kCases[] = {
    {"WindowsCDeleted",
     kWindowsLayout,
     kWindowsVolumes,
     "sgdisk -d3 disk.img >/dev/null",
     {{Step::Button, 2}},
     {239616, 196608, kBasicData, "Windows"}},
    {"WindowsRecoveryDeleted",
     kWindowsLayout,
     kWindowsVolumes,
     "sfdisk -q --delete disk.img 4",
     {{Step::Button, 3}},
     {436224, 81920, kBasicData, "Recovery"}},
    {"LinuxEfiDeleted",
     kLinuxLayout,
     kLinuxVolumes,
     "sgdisk -d1 disk.img >/dev/null",
     {{Step::Button, 0}},
     {2048, 131072, kBasicData, "EFI"}},
    {"LinuxSwapDeleted",
     kLinuxLayout,
     kLinuxVolumes,
     "sgdisk -d3 disk.img >/dev/null",
     {{Step::Button, 2}},
     {264192, 65536, kLinuxSwap, "swap"}},
    {"LinuxHomeDeleted",
     kLinuxLayout,
     kLinuxVolumes,
     "sfdisk -q --delete disk.img 4",
     {{Step::Button, 3}},
     {329728, 163840, kLinuxFs, "home"}},
    // At no window of the restore button: the search finds it, and its
    // partition ends on the MiB grid the other one shows, as on an MBR.
    {"ExfatFoundBySearch",
     kSmallLayout,
     {{Fs::Ntfs, 2048, 16384, "First"}, {Fs::Exfat, 30000, 32768, "Stick"}},
     "",
     {{Step::ButtonFindsNothing, 1}, {Step::Search, 1, 30000}},
     {30000, 33488, kBasicData, "Stick"}},
    {"NtfsThroughItsBackup",
     kSmallLayout + " && sgdisk -n2:20480:+16M -t2:0700 disk.img >/dev/null",
     {{Fs::Ntfs, 2048, 16384, "First"}, {Fs::Ntfs, 20480, 32768, "Lost"}},
     "sgdisk -d2 disk.img >/dev/null && " + ZeroSector(20480),
     {{Step::ButtonFindsNothing, 1}, {Step::Search, 1, 20480, "backup"}},
     {20480, 32768, kBasicData, "Lost"}},
};

class GptImage : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing =
            MissingTools({"sgdisk", "sfdisk", "mkfs.fat", "fsck.fat", "mcopy", "mtype", "mkfs.ntfs",
                          "ntfscp", "ntfsfix", "ntfscat", "mkfs.exfat", "fsck.exfat", "mkfs.ext4",
                          "e2fsck", "debugfs", "mkswap", "blkid", "dd", "truncate"});
        if (!missing.empty()) GTEST_SKIP() << "needs these tools: " << missing;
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

    void Build(const std::string& partition, const std::vector<Volume>& volumes) {
        Sh("truncate -s " + std::to_string(kDiskSectors * 512) + " disk.img && " + partition);
        for (const Volume& v : volumes) {
            if (v.fs == Fs::None) continue;
            Sh("rm -f vol && truncate -s " + std::to_string(v.sectors * 512) + " vol && " +
               MakeFs(v) + " && dd if=vol of=disk.img bs=1M oflag=seek_bytes seek=" +
               std::to_string(v.sector * 512) + " conv=notrunc,sparse status=none");
        }
    }

    static std::string MakeFs(const Volume& v) {
        const std::string label = v.label;
        switch (v.fs) {
            case Fs::None: break;
            case Fs::Fat32:
                return "mkfs.fat -F 32 -h " + std::to_string(v.sector) + " -n " + label +
                       " vol >/dev/null && mcopy -i vol hello.txt ::/HELLO.TXT";
            case Fs::Ntfs:
                return "mkfs.ntfs -q -f -F -p " + std::to_string(v.sector) + " -L " + label +
                       " vol >/dev/null 2>&1 && ntfscp vol hello.txt HELLO.TXT";
            case Fs::Exfat: return "mkfs.exfat -L " + label + " vol >/dev/null";
            case Fs::Ext4: return "mkfs.ext4 -q -F -L " + label + " -d files vol";
            case Fs::Swap: return "mkswap -L " + label + " vol >/dev/null 2>&1";
        }
        return "false";
    }

    // The volume at `start`, `size` sectors, passes its check and, where a
    // tool here reads its files, its file reads back.
    void ExpectHealthy(const Volume& v, std::uint64_t start, std::uint64_t size) {
        Sh("dd if=disk.img of=volume.img bs=1M iflag=skip_bytes,count_bytes skip=" +
           std::to_string(start * 512) + " count=" + std::to_string(size * 512) + " status=none");
        std::string check, read;
        switch (v.fs) {
            case Fs::None: return;
            case Fs::Fat32:
                check = "fsck.fat -n volume.img";
                read = "mtype -i volume.img ::/HELLO.TXT";
                break;
            case Fs::Ntfs:
                check = "ntfsfix -n volume.img";
                read = "ntfscat volume.img HELLO.TXT";
                break;
            case Fs::Exfat: check = "fsck.exfat -n volume.img"; break;
            case Fs::Ext4:
                check = "e2fsck -fn volume.img";
                read = "debugfs -R 'cat /hello.txt' volume.img 2>/dev/null";
                break;
            case Fs::Swap: check = "blkid -p -o export volume.img | grep -qx TYPE=swap"; break;
        }
        const CommandResult fsck = RunShell(check, dir_.Path());
        EXPECT_EQ(fsck.exitCode, 0) << check << " at sector " << start << "\n"
                                    << fsck.out << fsck.err;
        if (read.empty()) return;
        const CommandResult file = RunShell(read, dir_.Path());
        EXPECT_EQ(file.out, kHello) << read << " at sector " << start << "\n" << file.err;
    }

    void ExpectAllHealthy(const std::vector<Volume>& volumes) {
        for (const Volume& v : volumes) ExpectHealthy(v, v.sector, v.sectors);
    }

    // The sectors of both headers and both arrays, and sector 0 when `mbr`.
    std::set<std::uint64_t> TableSectors(bool mbr) const {
        std::set<std::uint64_t> sectors;
        if (mbr) sectors.insert(0);
        for (std::uint64_t s = 1; s < 34; ++s) sectors.insert(s);
        for (std::uint64_t s = kDiskSectors - 33; s < kDiskSectors; ++s) sectors.insert(s);
        return sectors;
    }

    void ExpectOnlyChanged(const std::string& before, const std::set<std::uint64_t>& allowed) {
        for (const std::uint64_t s : DifferingSectors(dir_.File(before), Image()))
            EXPECT_TRUE(allowed.count(s)) << "sector " << s << " changed";
    }

    TempDir dir_;
};

class GptLostVolumes : public GptImage, public ::testing::WithParamInterface<Case> {
protected:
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
        EXPECT_TRUE(found->contains("type_guid")) << search.out;
        const CommandResult r =
            Cli("restore disk.img --yes --region " + std::to_string(step.region) + " --offset " +
                std::to_string(step.sector * 512));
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
        }
    }
};

TEST_P(GptLostVolumes, ComeBackIntoTheLowestFreeEntryAndNothingElseChanges) {
    const Case& c = GetParam();
    Build(c.partition, c.volumes);
    Sh(c.damage.empty() ? "true" : c.damage);
    Sh("cp --sparse=always disk.img damaged.img");
    const std::vector<SfdiskGptEntry> had = SfdiskGptRead(Image());
    const CommandResult scan = Cli("scan disk.img --json");
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_EQ(nlohmann::json::parse(scan.out)["label"], "gpt");

    std::set<std::uint64_t> firstSectors;
    for (const Step& step : c.steps) {
        Run(step);
        if (step.kind == Step::Search && std::string(step.foundBy) == "backup")
            firstSectors.insert(step.sector);
    }

    EXPECT_EQ(SgdiskProblems(Image()), "");
    const std::vector<SfdiskGptEntry> now = SfdiskGptRead(Image());
    ASSERT_EQ(now.size(), had.size() + 1);
    // Every entry there was keeps its number and everything else.
    for (const SfdiskGptEntry& e : had) {
        bool kept = false;
        for (const SfdiskGptEntry& n : now)
            kept |= n.number == e.number && n.start == e.start && n.size == e.size &&
                    n.type == e.type && n.uuid == e.uuid && n.name == e.name;
        EXPECT_TRUE(kept) << "entry " << e.number << " changed";
    }
    // The new one takes the lowest number no entry had.
    int lowest = 1;
    for (bool taken = true; taken; ++lowest) {
        taken = false;
        for (const SfdiskGptEntry& e : had) taken |= e.number == lowest;
        if (!taken) break;
    }
    const SfdiskGptEntry* back = nullptr;
    for (const SfdiskGptEntry& n : now)
        if (n.start == c.back.start) back = &n;
    ASSERT_NE(back, nullptr) << "nothing at sector " << c.back.start;
    EXPECT_EQ(back->number, lowest);
    EXPECT_EQ(back->size, c.back.size);
    EXPECT_EQ(back->type, c.back.type);
    EXPECT_EQ(back->name, c.back.name);
    for (const SfdiskGptEntry& e : had) EXPECT_NE(back->uuid, e.uuid);
    ExpectAllHealthy(c.volumes);

    std::set<std::uint64_t> allowed = TableSectors(false);
    allowed.insert(firstSectors.begin(), firstSectors.end());
    ExpectOnlyChanged("damaged.img", allowed);

    const CommandResult undo = Cli("undo disk.img");
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(RunShell("cmp damaged.img disk.img", dir_.Path()).exitCode, 0)
        << "the undo did not give back the damaged image";
}

INSTANTIATE_TEST_SUITE_P(Disks, GptLostVolumes, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The erase of the last partition clears its entry in both arrays and
// zeroes the volume's first sector; the restore brings it back.
TEST_F(GptImage, EraseClearsTheLastEntryInBothCopies) {
    Build(kLinuxLayout, kLinuxVolumes);
    Sh("cp --sparse=always disk.img before.img");
    const CommandResult notLast = Cli("erase disk.img --yes --region 2");
    EXPECT_NE(notLast.exitCode, 0);
    EXPECT_TRUE(DifferingSectors(dir_.File("before.img"), Image()).empty());

    const CommandResult erase = Cli("erase disk.img --yes --region 3");
    ASSERT_EQ(erase.exitCode, 0) << erase.out << erase.err;
    EXPECT_EQ(SgdiskProblems(Image()), "");
    EXPECT_EQ(SfdiskGptRead(Image()).size(), 3u);
    std::set<std::uint64_t> allowed = TableSectors(false);
    allowed.insert(329728);
    ExpectOnlyChanged("before.img", allowed);
    EXPECT_EQ(ReadRange(Image(), 329728ull * 512, 512), std::vector<std::uint8_t>(512, 0));
    // Neither copy keeps the entry: the backup alone reads the same.
    Sh("cp --sparse=always disk.img backup-only.img && dd if=/dev/zero of=backup-only.img bs=512 "
       "seek=1 count=33 conv=notrunc status=none");
    EXPECT_EQ(Cli("layout backup-only.img --json 2>/dev/null | grep -c '\"number\"'").out, "3\n");

    const CommandResult undo = Cli("undo disk.img");
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(RunShell("cmp before.img disk.img", dir_.Path()).exitCode, 0);
}

// A damaged copy is said by the scan, keeps every other action off the
// table, and `repair` rebuilds it after the question: sgdisk finds nothing
// wrong afterwards, every volume reads back, only the rebuilt sectors
// changed, and `undo` puts the damage back.
struct RepairCase {
    const char* name;
    std::string damage;
    bool primary;  // the primary (and the protective MBR) rebuilt, else the backup
    friend void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }
};

const RepairCase kRepairCases[] = {
    {"First34SectorsZeroed", "dd if=/dev/zero of=disk.img bs=512 count=34 conv=notrunc status=none",
     true},
    {"BackupZeroed",
     "dd if=/dev/zero of=disk.img bs=512 seek=" + std::to_string(kDiskSectors - 33) +
         " count=33 conv=notrunc status=none",
     false},
};

class GptRepairCommand : public GptImage, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(GptRepairCommand, RebuildsTheDamagedCopyAfterTheQuestion) {
    const RepairCase& c = GetParam();
    Build(kLinuxLayout, kLinuxVolumes);
    Sh("sgdisk -d3 disk.img >/dev/null");
    Sh(c.damage);
    Sh("cp --sparse=always disk.img damaged.img");
    ASSERT_NE(SgdiskProblems(Image()), "");

    const CommandResult scan = Cli("scan disk.img --json");
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_FALSE(nlohmann::json::parse(scan.out)["damage"].is_null()) << scan.out;
    EXPECT_NE(scan.err.find("mosswick-cli repair"), std::string::npos) << scan.err;
    // Nothing but the repair writes; Cancel writes nothing either.
    const CommandResult restore = Cli("restore disk.img --region 2");
    EXPECT_EQ(restore.exitCode, 1);
    const CommandResult cancel = Cli("repair disk.img < /dev/null");
    EXPECT_NE(cancel.exitCode, 0);
    EXPECT_TRUE(DifferingSectors(dir_.File("damaged.img"), Image()).empty());

    const CommandResult repair = Cli("repair disk.img --yes");
    ASSERT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_EQ(repair.out, "パーティションテーブルを修復しました\n");
    EXPECT_EQ(SgdiskProblems(Image()), "");
    EXPECT_EQ(SfdiskGptRead(Image()).size(), 3u);
    ExpectAllHealthy({kLinuxVolumes[0], kLinuxVolumes[1], kLinuxVolumes[3]});
    std::set<std::uint64_t> allowed;
    for (const std::uint64_t s : TableSectors(true))
        if ((s < 34) == c.primary) allowed.insert(s);
    ExpectOnlyChanged("damaged.img", allowed);
    const CommandResult again = Cli("repair disk.img --yes");
    EXPECT_NE(again.exitCode, 0);

    // The repaired table takes a restore again.
    EXPECT_EQ(Cli("restore disk.img --region 2").exitCode, 0);
    EXPECT_EQ(SgdiskProblems(Image()), "");
    EXPECT_EQ(Cli("undo disk.img").exitCode, 0);
    EXPECT_EQ(Cli("undo disk.img").exitCode, 0);
    EXPECT_EQ(RunShell("cmp damaged.img disk.img", dir_.Path()).exitCode, 0)
        << "the undo did not give back the damaged image";
}

INSTANTIATE_TEST_SUITE_P(Copies, GptRepairCommand, ::testing::ValuesIn(kRepairCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Tables no action may change: each is refused by the scan and by the
// restore with its reason, and nothing is written.
TEST_F(GptImage, RefusedTablesAreNeverWritten) {
    struct Refusal {
        const char* name;
        std::string damage;
        const char* says;
    };
    const Refusal refusals[] = {
        {"hybrid MBR", "sgdisk -h 2 disk.img >/dev/null", "hybrid MBR"},
        {"both copies damaged",
         "printf X | dd of=disk.img bs=1 seek=600 conv=notrunc status=none && printf X | dd "
         "of=disk.img bs=1 seek=" +
             std::to_string((kDiskSectors - 1) * 512 + 88) + " conv=notrunc status=none",
         "both copies"},
        {"no GPT behind the protective MBR",
         "dd if=/dev/zero of=disk.img bs=512 seek=1 count=1 conv=notrunc status=none && dd "
         "if=/dev/zero of=disk.img bs=512 seek=" +
             std::to_string(kDiskSectors - 1) + " count=1 conv=notrunc status=none",
         "neither LBA 1 nor the last LBA"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Build(kSmallLayout + " && sgdisk -n2:20480:+16M -t2:0700 disk.img >/dev/null", {});
        Sh(r.damage);
        Sh("cp --sparse=always disk.img refused.img");
        for (const char* command : {"scan disk.img", "restore disk.img --region 1",
                                    "erase disk.img --yes --region 1", "repair disk.img --yes"}) {
            const CommandResult run = Cli(command);
            EXPECT_EQ(run.exitCode, 1) << command;
            EXPECT_NE(run.err.find(r.says), std::string::npos) << command << "\n" << run.err;
        }
        EXPECT_TRUE(DifferingSectors(dir_.File("refused.img"), Image()).empty());
    }
}

}  // namespace
}  // namespace mosswick::testing
