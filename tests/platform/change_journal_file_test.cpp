// The journal's file and folder as root keeps them: private, never reached
// through a link or through another user's folder, read only up to its
// size cap, and refused when damaged; and the folder a run picks.
#include "platform/change_journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/change_journal_codec.h"
#include "platform/change_journal_place.h"
#include "tests/platform/journal_sectors.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir.h"

namespace mosswick {
namespace {

using testing::BootSector;
using testing::Filled;
using testing::Table;
using testing::TempDir;
using testing::Write;

constexpr uid_t kNobody = 65534;
constexpr std::uint64_t kVolumeStart = 2048 * 512;

// An erase as Mosswick records it: the volume's first sector zeroed, then
// the MBR without the partition.
DriveJournal AnErase(const std::string& key = "file-1.2-3") {
    const auto mbr = Table({{0, 0x0C, 2048, 81920}});
    RecordedChange erase{"erase", "2026-12-12T00:00:00Z", {}};
    erase.writes.push_back(Write(SectorKind::VolumeStart, kVolumeStart, BootSector(), Filled(0)));
    erase.writes.push_back(Write(SectorKind::MbrTable, 0, mbr, Table({})));
    return {key, "/images/disk.img", {erase}};
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool Root() { return ::geteuid() == 0; }

class JournalFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }
    std::string Folder() const { return dir_.File("state/mosswick"); }
    std::string File() const { return JournalPath(Folder(), "file-1.2-3"); }
    // A good journal on disk, as a save leaves it.
    void Saved() {
        std::string why;
        ASSERT_EQ(SaveJournal(Folder(), "file-1.2-3", AnErase(), why), 0) << why;
    }
    int Load(std::string& why) {
        DriveJournal journal;
        return LoadJournal(Folder(), "file-1.2-3", journal, why);
    }
    TempDir dir_;
};

TEST_F(JournalFile, IsSavedPrivatelyAndReadsBackAsItWas) {
    Saved();
    struct stat st {};
    ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    DriveJournal read;
    std::string why;
    ASSERT_EQ(LoadJournal(Folder(), "file-1.2-3", read, why), 0) << why;
    EXPECT_EQ(EncodeJournal(read), EncodeJournal(AnErase()));
    EXPECT_EQ(read.changes.at(0).writes.at(0).kind, SectorKind::VolumeStart);
    EXPECT_EQ(read.changes.at(0).writes.at(1).after, Table({}));

    // Without changes there is no file.
    ASSERT_EQ(SaveJournal(Folder(), "file-1.2-3", DriveJournal{"file-1.2-3", "", {}}, why), 0);
    EXPECT_EQ(LoadJournal(Folder(), "file-1.2-3", read, why), ENOENT);
}

// Whatever a crash (or anyone) left at the temporary name is removed, never
// opened: a link there does not lead the save to the file it names.
TEST_F(JournalFile, ALeftoverAtTheTemporaryNameIsRemovedNeverFollowed) {
    Saved();
    const std::string temporary = File() + ".new";
    const std::string outside = dir_.File("root-only");
    struct Case {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"link to a file", [&] { ASSERT_EQ(::symlink(outside.c_str(), temporary.c_str()), 0); }},
        {"dangling link",
         [&] { ASSERT_EQ(::symlink(dir_.File("none").c_str(), temporary.c_str()), 0); }},
        {"half-written file", [&] { WriteText(temporary, "{\"format\": 2, \"ide"); }},
    };
    for (const auto& c : cases) {
        WriteText(outside, "secret\n");
        ::chmod(outside.c_str(), 0600);
        c.leave();
        std::string why;
        EXPECT_EQ(SaveJournal(Folder(), "file-1.2-3", AnErase(), why), 0) << c.name << why;
        EXPECT_EQ(ReadText(outside), "secret\n") << c.name;
        EXPECT_EQ(ReadText(File()), EncodeJournal(AnErase())) << c.name;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary))) << c.name;
    }
    // A folder there is not removed: the save stops.
    ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
    std::string why;
    EXPECT_EQ(SaveJournal(Folder(), "file-1.2-3", AnErase(), why), EEXIST);
    EXPECT_EQ(why, temporary + " is a folder");
}

// Only a regular file of the user's own, that only he may write and that
// has no other name, is read as his journal.
TEST_F(JournalFile, AFileThatIsNotTheUsersOwnIsNotRead) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool needsRoot;
        std::string why;
    } cases[] = {
        {"link to a good journal",
         [&](const std::string& file) {
             std::rename(file.c_str(), dir_.File("elsewhere.json").c_str());
             ASSERT_EQ(::symlink(dir_.File("elsewhere.json").c_str(), file.c_str()), 0);
         },
         false, " is a symbolic link"},
        {"another user's",
         [](const std::string& f) { ASSERT_EQ(::chown(f.c_str(), kNobody, -1), 0); }, true,
         " belongs to user 65534, not to root"},
        {"writable by the group", [](const std::string& f) { ::chmod(f.c_str(), 0620); }, false,
         " (mode 0620)"},
        {"with a second name",
         [&](const std::string& f) { ASSERT_EQ(::link(f.c_str(), dir_.File("x").c_str()), 0); },
         false, " has 2 names (hard links)"},
        {"a FIFO",
         [](const std::string& f) {
             std::remove(f.c_str());
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         },
         false, " is not a regular file"},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !Root()) continue;
        std::filesystem::remove_all(dir_.File("state"));
        std::filesystem::remove(dir_.File("x"));
        Saved();
        c.make(File());
        std::string why;
        EXPECT_EQ(Load(why), EPERM) << c.name;
        EXPECT_TRUE(why.starts_with(File()) || why.starts_with("others may write to " + File()))
            << c.name << ": " << why;
        EXPECT_TRUE(why.ends_with(c.why)) << c.name << ": " << why;
    }
}

// 2 MiB of records: refused from the file's size, nothing read or decoded.
TEST_F(JournalFile, OneOverTheSizeCapIsRefused) {
    Saved();
    const std::string big = EncodeJournal(AnErase()) + std::string(2 * kJournalMaxBytes, ' ');
    WriteText(File(), big);
    std::string why;
    EXPECT_EQ(Load(why), EFBIG);
    EXPECT_EQ(why, File() + " has " + std::to_string(big.size()) +
                       " bytes, more than the 1048576 a drive's journal may have");

    DriveJournal decoded;
    EXPECT_EQ(DecodeJournal(big, decoded, why), EFBIG);
}

// A journal Mosswick did not write as it stands is damaged, and says why.
TEST(JournalText, ADamagedJournalIsNoJournalAndSaysWhy) {
    const std::string good = EncodeJournal(AnErase());
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // A write its kind does not allow, with a checksum that matches.
    const auto signed_ = [](RecordedWrite write) {
        DriveJournal journal = AnErase();
        journal.changes[0].writes[0] = std::move(write);
        return EncodeJournal(journal);
    };
    struct Case {
        std::string text;
        std::string why;
    } cases[] = {
        {"", "it is not JSON text of an object"},
        {"[]", "it is not JSON text of an object"},
        {replaced("\"format\": 2", "\"format\": 1"),
         "it is not of format 2 but of format 1, an older Mosswick's without checksums"},
        {replaced("\"format\": 2", "\"format\": 3"), "it is not of format 2"},
        {replaced("\"kind\": \"mbr\"", "\"kind\": \"gpt\""),
         "change 1 of 1: its write 2: \"gpt\" is no kind of sector Mosswick writes"},
        {replaced("\"offset\": 1048576", "\"offset\": -1048576"),
         "change 1 of 1: its write 1: it lacks its offset, kind, before or after"},
        {replaced("\"before\": \"eb58", "\"before\": \"EB58"),
         "change 1 of 1: its write 1: its bytes are not lowercase hex"},
        {replaced("\"before\": \"eb58", "\"before\": \"eb59"),
         "change 1 of 1: its checksum does not match its content and the drive's identity"},
        {replaced("\"identity\": \"file-1.2-3\"", "\"identity\": \"file-1.2-4\""),
         "change 1 of 1: its checksum does not match its content and the drive's identity"},
        {replaced("\"action\": \"erase\"", "\"action\": \"restore\""),
         "change 1 of 1: its checksum does not match its content and the drive's identity"},
        {signed_(Write(SectorKind::VolumeStart, kVolumeStart, Filled(0, 65536), Filled(7, 65536))),
         "change 1 of 1: its write 1: 65536 bytes are not 1 to 8 whole sectors of 512 bytes"},
        {signed_(Write(SectorKind::MbrTable, kVolumeStart, BootSector(), Filled(0))),
         "change 1 of 1: its write 1: an MBR is written at byte 0 only, not at byte 1048576"},
    };
    for (const auto& c : cases) {
        DriveJournal journal;
        std::string why;
        EXPECT_EQ(DecodeJournal(c.text, journal, why), EBADMSG) << c.text.substr(0, 200);
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(journal.changes.empty());
    }
}

// A journal that is another drive's, under this drive's name.
TEST_F(JournalFile, AnotherDrivesJournalIsDamaged) {
    std::string why;
    ASSERT_EQ(SaveJournal(Folder(), "file-1.2-3", AnErase("file-9.9-9"), why), 0);
    EXPECT_EQ(Load(why), EBADMSG);
    EXPECT_EQ(why, File() + " is damaged: it is the journal of drive file-9.9-9");
}

// The folder is reached from "/" one folder at a time: no link on the way,
// every folder root's or the user's, none writable by others but a sticky
// one like /tmp; the journal's own folder is the user's alone.
TEST(PrivateFolder, IsReachedOnlyThroughFoldersNoOtherUserCanChange) {
    struct Case {
        const char* name;
        const char* setup;  // shell, in the test's folder
        bool needsRoot;
        int rc;
        std::string why;  // its end
    } cases[] = {
        {"made where missing", "", false, 0, ""},
        {"another user's folder on the way", "mkdir a && chown 65534 a", true, EPERM,
         "/a belongs to user 65534, not to root"},
        {"another user's journal folder", "mkdir -p a/b/c && chown 65534 a/b/c", true, EPERM,
         "/a/b/c belongs to user 65534, not to root"},
        {"a group-writable folder on the way", "mkdir a && chmod 0770 a", false, EPERM,
         "/a (mode 0770)"},
        {"a sticky folder on the way", "mkdir a && chmod 1777 a", false, 0, ""},
        {"a sticky journal folder", "mkdir -p a/b/c && chmod 1777 a/b/c", false, EPERM,
         "/a/b/c (mode 01777)"},
        {"a link on the way", "mkdir real && ln -s real a", false, EPERM, "/a is a symbolic link"},
        {"the journal folder a link", "mkdir -p real a/b && ln -s ../../real a/b/c", false, EPERM,
         "/a/b/c is a symbolic link"},
        {"a file on the way", "touch a", false, ENOTDIR, ""},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !Root()) continue;
        TempDir dir;
        if (c.setup[0] != '\0') {
            ASSERT_TRUE(testing::Shell(std::string("cd ") + dir.Path() + " && " + c.setup))
                << c.name;
        }
        OwnedFd fd;
        std::string why;
        EXPECT_EQ(OpenPrivateFolder(dir.File("a/b/c"), true, fd, why), c.rc) << c.name;
        EXPECT_TRUE(why.ends_with(c.why)) << c.name << ": " << why;
        if (c.rc != 0) continue;
        struct stat st {};
        ASSERT_EQ(::fstat(fd.Get(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
    }
    OwnedFd fd;
    std::string why;
    EXPECT_EQ(OpenPrivateFolder("relative/mosswick", true, fd, why), EPERM);
    EXPECT_EQ(OpenPrivateFolder("/tmp/../etc/mosswick", true, fd, why), EPERM);
}

// The folder follows the XDG base directory rules; one that another user
// could change (his home, kept by `sudo -E`) gives way to the user's own
// home, and the notice says so.
TEST(JournalPlace, IsUnderXdgStateHomeElseUnderHomeElseUnderTheUsersOwnHome) {
    TempDir dir;
    ASSERT_TRUE(testing::Shell("cd " + dir.Path() +
                               " && mkdir -p own shared/.local/state not-mine && "
                               "chmod 0777 shared && touch file"));
    if (Root()) {
        ASSERT_EQ(::chown(dir.File("not-mine").c_str(), kNobody, -1), 0);
    }
    const std::string own = dir.File("own");
    const std::string ownFolder = own + "/.local/state/mosswick";
    struct Case {
        std::optional<std::string> state;
        std::string home;
        bool needsRoot;
        std::string folder;
        std::string notice;
    } cases[] = {
        {"/s", "/h", false, "/s/mosswick", ""},
        {"relative", "/h", false, "/h/.local/state/mosswick", ""},
        {std::nullopt, "/h", false, "/h/.local/state/mosswick", ""},
        {std::nullopt, "", false, "", ""},
        // Not a folder: the save says so, with nothing written.
        {dir.File("file"), "/h", false, dir.File("file") + "/mosswick", ""},
        {std::nullopt, dir.File("shared"), false, ownFolder,
         "the undo record is kept in " + ownFolder + ", not in " + dir.File("shared") +
             "/.local/state/mosswick: others may write to " + dir.File("shared") + " (mode 0777)"},
        {dir.File("not-mine"), "/h", true, ownFolder,
         "the undo record is kept in " + ownFolder + ", not in " + dir.File("not-mine") +
             "/mosswick: " + dir.File("not-mine") + " belongs to user 65534, not to root"},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !Root()) continue;
        const JournalPlace place = ChooseJournalPlace(
            c.state ? c.state->c_str() : nullptr, c.home.empty() ? nullptr : c.home.c_str(), own);
        EXPECT_EQ(place.folder, c.folder) << c.state.value_or("") << " " << c.home;
        EXPECT_EQ(place.notice, c.notice);
        EXPECT_EQ(place.missing.empty(), !c.folder.empty());
    }
    // The user's own home may not be trusted either: there is nowhere.
    const JournalPlace none =
        ChooseJournalPlace(nullptr, dir.File("shared").c_str(), dir.File("shared"));
    EXPECT_EQ(none.folder, "");
    EXPECT_EQ(none.missing, "others may write to " + dir.File("shared") + " (mode 0777)");
}

}  // namespace
}  // namespace mosswick
