// Root's undo journal against someone who prepared it: a state folder of
// another user, a journal file that is not root's, links planted at the
// journal and at its temporary name, journals forged to name a live boot
// sector, a bad checksum and megabytes of records. Through mosswick-cli as
// root on an image made with sfdisk and mkfs.fat: no forged byte reaches
// the disk, nothing outside the state folder is written, and each refusal
// says why.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/change_journal_codec.h"
#include "platform/change_journal_file.h"
#include "platform/drive_identity.h"
#include "recovery/recovery_texts.h"
#include "tests/support/cli_runner.h"
#include "tests/support/disk_test_util.h"

namespace mosswick::testing {
namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kFat32Start = 2048 * kSector;  // the live volume, region 0
constexpr std::uint64_t kFat32Sectors = 81920;

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::byte> AsBytes(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::byte> out(bytes.size());
    std::transform(bytes.begin(), bytes.end(), out.begin(),
                   [](std::uint8_t b) { return std::byte{b}; });
    return out;
}

class JournalTrust : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the journal's owner is what is tested";
        const std::string missing = MissingTools({"sfdisk", "mkfs.fat", "dd", "cmp", "chown"});
        if (!missing.empty()) GTEST_SKIP() << "needs these tools: " << missing;
        ASSERT_FALSE(dir_.Path().empty());
        // p1 a live FAT32 volume (region 0); p2 a FAT32 volume whose entry
        // was deleted (region 1, a gap to restore).
        image_ = MakeImage(dir_, "disk.img", 128ull << 20,
                           "label: dos\nstart=2048,size=81920,type=c\n"
                           "start=86016,size=81920,type=c\n");
        FormatAt(dir_, image_, kFat32Start, kFat32Sectors * kSector, "fat32");
        FormatAt(dir_, image_, 86016 * kSector, kFat32Sectors * kSector, "fat32");
        Sh("sfdisk -q --delete disk.img 2");
        Sh("cp --sparse=always disk.img original.img");
        ASSERT_EQ(FileIdentityKey(AT_FDCWD, image_.c_str(), 0, key_), 0);
    }

    void Sh(const std::string& command) {
        const CommandResult r = RunShell("set -e; " + command, dir_.Path());
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.err;
    }

    // mosswick-cli with the state folder `state` (in the test's folder).
    CommandResult Cli(const std::string& args, const std::string& state = "state") {
        return RunShell("XDG_STATE_HOME=" + Quote(dir_.File(state)) + " timeout 60 " +
                            Quote(MOSSWICK_CLI) + " " + args,
                        dir_.Path());
    }

    std::string Folder() const { return dir_.File("state/mosswick"); }
    std::string Journal() const { return JournalPath(Folder(), key_); }
    bool Same(const std::string& a, const std::string& b) {
        return RunShell("cmp " + a + " " + b, dir_.Path()).exitCode == 0;
    }
    void Restored() {
        const CommandResult r = Cli("restore disk.img --region 1");
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
        Sh("cp --sparse=always disk.img restored.img");
    }

    TempDir dir_;
    std::string image_;
    std::string key_;
};

// A root-owned file outside the state folder that a planted link names.
const char kSecret[] = "root's own\n";

// The state folder sudo -E keeps (another user's) is passed over for root's
// own home: nothing is written into it, stderr says where the record went,
// and the undo finds it there. Root's real home is not touched: the run
// sees a folder of the test's over it.
TEST_F(JournalTrust, AnotherUsersStateFolderGivesWayToRootsOwnHome) {
    const passwd* root = ::getpwuid(::geteuid());
    ASSERT_NE(root, nullptr);
    const std::string home = root->pw_dir;
    if (!std::filesystem::is_directory(home))
        GTEST_SKIP() << "root's home " << home << " is missing";
    if (RunShell("unshare -m true").exitCode != 0)
        GTEST_SKIP() << "needs a mount namespace (unshare -m) to put a folder over " << home;
    Sh("mkdir -p users-home/.local/state own-home && chown -R 65534 users-home");
    const std::string before = RunShell("find users-home -printf '%p %u %m\\n'", dir_.Path()).out;
    const auto cli = [&](const std::string& args) {
        return RunShell(
            "unshare -m sh -c " +
                Quote("mount --bind " + Quote(dir_.File("own-home")) + " " + Quote(home) +
                      " && env -u XDG_STATE_HOME HOME=" + Quote(dir_.File("users-home")) +
                      " timeout 60 " + Quote(MOSSWICK_CLI) + " " + args),
            dir_.Path());
    };
    const std::string ownFolder = home + "/.local/state/mosswick";
    const std::string notice = "mosswick-cli: the undo record is kept in " + ownFolder +
                               ", not in " + dir_.File("users-home") +
                               "/.local/state/mosswick: " + dir_.File("users-home") +
                               " belongs to user 65534, not to root\n";

    const CommandResult restore = cli("restore disk.img --region 1");
    ASSERT_EQ(restore.exitCode, 0) << restore.Describe();
    EXPECT_EQ(restore.err, notice);
    EXPECT_EQ(RunShell("find users-home -printf '%p %u %m\\n'", dir_.Path()).out, before);
    EXPECT_TRUE(std::filesystem::is_regular_file(
        JournalPath(dir_.File("own-home/.local/state/mosswick"), key_)));
    Sh("cp --sparse=always disk.img restored.img");

    // The same journal in the other user's folder is not root's: with none
    // in root's own home there is nothing to undo.
    const std::string planted = "users-home/.local/state/mosswick";
    const std::string own = "own-home/.local/state/mosswick/" + key_ + ".json";
    Sh("mkdir " + planted + " && cp " + own + " " + planted + " && mv " + own +
       " kept.json && chown -R 65534 users-home");
    const CommandResult nothing = cli("undo disk.img");
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(nothing.err, notice + texts::kNothingToUndo + "\n");
    EXPECT_TRUE(Same("disk.img", "restored.img"));

    Sh("mv kept.json " + own);
    const CommandResult undo = cli("undo disk.img");
    EXPECT_EQ(undo.exitCode, 0) << undo.Describe();
    EXPECT_EQ(undo.err, notice);
    EXPECT_TRUE(Same("disk.img", "original.img"));
}

// A journal in root's state folder that root did not make as it is: the
// change is refused before anything is written, and so is the undo; the
// file a link names is neither read for the change nor written.
TEST_F(JournalTrust, AJournalThatIsNotRootsStopsTheChangeAndTheUndo) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string why;
    } cases[] = {
        {"another user's file", [&] { ASSERT_EQ(::chown(Journal().c_str(), 65534, -1), 0); },
         Journal() + " belongs to user 65534, not to root"},
        {"a link to a file of root's",
         [&] {
             WriteFile(dir_.File("secret"), kSecret);
             std::filesystem::remove(Journal());
             ASSERT_EQ(::symlink(dir_.File("secret").c_str(), Journal().c_str()), 0);
         },
         Journal() + " is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.File("state"));
        Sh("cp --sparse=always original.img disk.img");
        Restored();
        c.plant();
        const std::string refusal = "; move it away to go on; nothing was written";

        Sh("cp --sparse=always original.img disk.img");
        const CommandResult restore = Cli("restore disk.img --region 1");
        EXPECT_EQ(restore.exitCode, 1);
        EXPECT_NE(restore.err.find(c.why + refusal), std::string::npos) << restore.err;
        EXPECT_TRUE(Same("disk.img", "original.img"));

        Sh("cp --sparse=always restored.img disk.img");
        const CommandResult undo = Cli("undo disk.img");
        EXPECT_EQ(undo.exitCode, 1);
        EXPECT_NE(undo.err.find(c.why + "; nothing was written"), std::string::npos) << undo.err;
        EXPECT_TRUE(Same("disk.img", "restored.img"));
        if (std::filesystem::exists(dir_.File("secret"))) {
            EXPECT_EQ(ReadFileText(dir_.File("secret")), kSecret);
        }
    }
}

// A link planted at the temporary name is removed, never written through:
// the restore goes on, the file it named keeps its bytes, and the undo
// still puts the disk back.
TEST_F(JournalTrust, ALinkAtTheTemporaryNameIsRemovedNotFollowed) {
    WriteFile(dir_.File("secret"), kSecret);
    ::chmod(dir_.File("secret").c_str(), 0600);
    Sh("mkdir -p state/mosswick && chmod 700 state/mosswick");
    ASSERT_EQ(::symlink(dir_.File("secret").c_str(), (Journal() + ".new").c_str()), 0);

    Restored();
    EXPECT_EQ(ReadFileText(dir_.File("secret")), kSecret);
    EXPECT_FALSE(std::filesystem::is_symlink(Journal() + ".new"));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Journal())));
    const CommandResult undo = Cli("undo disk.img");
    EXPECT_EQ(undo.exitCode, 0) << undo.Describe();
    EXPECT_TRUE(Same("disk.img", "original.img"));
}

// Journals that name the live volume's boot sector, each with checksums
// that match (written as Mosswick would write them), a damaged checksum,
// and 2 MiB of records: the undo writes nothing and says why.
TEST_F(JournalTrust, AForgedOrDamagedJournalNeverReachesTheDisk) {
    const std::vector<std::byte> boot = AsBytes(ReadRange(image_, kFat32Start, kSector));
    const std::vector<std::byte> mbr = AsBytes(ReadRange(image_, 0, kSector));
    const std::uint64_t lastSector = kFat32Start + (kFat32Sectors - 1) * kSector;
    const std::vector<std::byte> zeros(kSector);
    ASSERT_EQ(AsBytes(ReadRange(image_, lastSector, kSector)), zeros);
    const std::vector<std::byte> evil(kSector, std::byte{0xE5});
    std::vector<std::byte> evilCode = mbr;
    std::fill(evilCode.begin(), evilCode.begin() + 440, std::byte{0xE5});
    // The boot sector with other bytes where a table's slots would be: the
    // only bytes an EBR write may change.
    std::vector<std::byte> evilSlots = boot;
    std::fill(evilSlots.begin() + 446, evilSlots.begin() + 510, std::byte{0});
    evilSlots[446 + 4] = std::byte{0x07};
    evilSlots[446 + 12] = std::byte{0x01};

    const auto forged = [&](RecordedWrite write) {
        RecordedChange change{"restore", "2026-12-12T00:00:00Z", {std::move(write)}};
        return EncodeJournal(DriveJournal{key_, image_, {change}});
    };
    const std::string damaged = "the undo record " + Journal() + " is damaged: ";
    const std::string atBoot = "the write at byte " + std::to_string(kFat32Start);
    std::string good;
    {
        Restored();
        good = ReadFileText(Journal());
    }
    std::string badChecksum = good;
    const auto afterAt = badChecksum.find("\"after\": \"") + 10;
    badChecksum[afterAt] = badChecksum[afterAt] == '0' ? '1' : '0';
    std::string twoMiB = good;
    twoMiB.insert(twoMiB.size() - 1, std::string(2 << 20, ' '));

    struct Case {
        const char* name;
        std::string journal;
        std::string why;
    } cases[] = {
        {"64 KiB over the boot sector",
         forged({kFat32Start, SectorKind::VolumeStart,
                 std::vector<std::byte>(65536, std::byte{0xE5}),
                 AsBytes(ReadRange(image_, kFat32Start, 65536))}),
         Journal() + " is damaged: change 1 of 1: its write 1: 65536 bytes are not 1 to 8 "
                     "whole sectors of 512 bytes"},
        {"the boot sector as an EBR", forged({kFat32Start, SectorKind::EbrTable, evil, boot}),
         Journal() + " is damaged: change 1 of 1: its write 1: it changes bytes outside the "
                     "partition table"},
        {"the boot sector's last bytes as an EBR",
         forged({kFat32Start, SectorKind::EbrTable, evilSlots, boot}),
         damaged + "in the restore of 2026-12-12T00:00:00Z, " + atBoot +
             " (ebr): it lies inside a partition that holds data"},
        {"the MBR's boot code", forged({0, SectorKind::MbrTable, evilCode, mbr}),
         Journal() + " is damaged: change 1 of 1: its write 1: it changes bytes outside the "
                     "partition table"},
        {"zeros over the boot sector", forged({kFat32Start, SectorKind::VolumeStart, zeros, boot}),
         damaged + "in the restore of 2026-12-12T00:00:00Z, " + atBoot +
             " (volume-start): it would zero the first sector of a partition that stays"},
        {"a sector inside the volume", forged({lastSector, SectorKind::VolumeStart, evil, zeros}),
         damaged + "in the restore of 2026-12-12T00:00:00Z, the write at byte " +
             std::to_string(lastSector) +
             " (volume-start): it lies inside a partition, not at "
             "its start"},
        {"a bad checksum", badChecksum,
         Journal() + " is damaged: change 1 of 1: its checksum does not match its content and "
                     "the drive's identity"},
        {"2 MiB of records", twoMiB,
         Journal() + " has " + std::to_string(twoMiB.size()) +
             " bytes, more than the 1048576 a drive's journal may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sh("cp --sparse=always restored.img disk.img");
        WriteFile(Journal(), c.journal);
        const CommandResult undo = Cli("undo disk.img");
        EXPECT_EQ(undo.exitCode, 1);
        EXPECT_NE(undo.err.find(c.why + "; nothing was written\n" + texts::kUndoFailed),
                  std::string::npos)
            << undo.err;
        EXPECT_TRUE(Same("disk.img", "restored.img"));
    }
}

}  // namespace
}  // namespace mosswick::testing
