// The application's window-free rules: what a selection enables, the
// rights decision and the single-copy lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/dialog_state.h"
#include "app/privileges.h"
#include "app/raise_request.h"
#include "app/selection_view.h"
#include "app/single_instance.h"
#include "disk/scan.h"
#include "tests/support/memory_devices.h"
#include "tests/support/recording_sink.h"

namespace mosswick {
namespace {

// A region as a scan gives it, labelled `label` ("D: NTFS": letter and
// file system).
Region RegionOf(const std::string& label, bool free, std::uint8_t type) {
    Region region;
    region.kind = free ? RegionKind::Gap : RegionKind::Partition;
    region.free = free;
    region.type = type;
    if (!free) {
        const std::size_t blank = label.find(' ');
        region.letter = label.substr(0, blank);
        if (blank != std::string::npos) region.fileSystem = label.substr(blank + 1);
    }
    return region;
}

PercentageModel MapOf(std::initializer_list<std::pair<const char*, bool>> items) {
    PercentageModel map;
    map.m_dScale = 0.01;
    int tag = 0;
    for (const auto& [label, free] : items) {
        const int index = map.AddItem(1234, tag++, label, 0x00FFFFC8);
        if (free) map.SetItemFree(index);
    }
    return map;
}

TEST(DescribeSelection, ButtonsFollowTheKindOfRegion) {
    struct Case {
        const char* label;
        bool free;
        bool restore, erase, hint;
        const char* piePath;
        std::uint8_t type;
    };
    const Case cases[] = {
        {"未割り当て", true, true, false, true, "", 0},
        {"D: NTFS", false, false, true, false, "D:\\", 0x07},
        {"E: FAT32", false, false, true, false, "E:\\", 0x0C},
        {" NTFS", false, false, true, false, " N\\", 0x07},
        {"F: FAT16", false, false, false, false, "F:\\", 0x04},
        // FAT16 types are never erased, whatever the label says.
        {" 未フォーマット", false, false, false, false, " \\", 0x06},
        {"F: FAT16", false, false, false, false, "F:\\", 0x0E},
        {"メディア未挿入!!", false, false, false, false, "メ\\", 0},
        {"C: NTFS", false, false, false, false, "C:\\", 0x07},  // the system's drive
        {"c: NTFS", false, false, false, false, "c:\\", 0x07},  // compared without case
    };
    for (const Case& c : cases) {
        PercentageModel map = MapOf({{"G: NTFS", false}, {c.label, c.free}});
        map.m_nSelectedIndex = 1;
        const Region region = RegionOf(c.label, c.free, c.type);
        ASSERT_EQ(region.Label(), c.label);
        const SelectionView view = DescribeSelection(map, 1, &region, "C:\\Windows\\system32");
        EXPECT_EQ(view.info, std::string(c.label) + "  12.34 GB") << c.label;
        EXPECT_EQ(view.restoreEnabled, c.restore) << c.label;
        EXPECT_EQ(view.eraseEnabled, c.erase) << c.label;
        EXPECT_EQ(view.restorableHint, c.hint) << c.label;
        if (!c.hint) {
            EXPECT_EQ(view.piePath, c.piePath) << c.label;
        }
        // The search of a gap only reads: it goes with restore, and stays
        // on a read-only drive, where nothing can be restored or erased.
        EXPECT_EQ(view.searchEnabled, c.restore) << c.label;
        const SelectionView readOnly =
            DescribeSelection(map, 1, &region, "C:\\Windows\\system32", true);
        EXPECT_EQ(readOnly.info, std::string(c.label) + "  12.34 GB  (読み取り専用のドライブ)")
            << c.label;
        EXPECT_FALSE(readOnly.restoreEnabled) << c.label;
        EXPECT_FALSE(readOnly.eraseEnabled) << c.label;
        EXPECT_EQ(readOnly.searchEnabled, c.free) << c.label;
        // Nothing is offered as restorable: the pie says why instead.
        EXPECT_FALSE(readOnly.restorableHint) << c.label;
        EXPECT_EQ(readOnly.readOnlyHint, c.hint) << c.label;
    }
}

TEST(DescribeSelection, ErrorRegionOffersNoAction) {
    PercentageModel map;
    map.m_dScale = 0.01;
    map.AddItem(10000, kErrorRegionTag, "Unable to open /dev/sdz", kErrorRegionColor);
    map.m_nSelectedIndex = 0;
    const SelectionView view = DescribeSelection(map, 0, nullptr, "C:\\");
    // Its text alone: a size would be made up.
    EXPECT_EQ(view.info, "Unable to open /dev/sdz");
    EXPECT_FALSE(view.restoreEnabled);
    EXPECT_FALSE(view.searchEnabled);
    EXPECT_FALSE(view.eraseEnabled);
    // A leading gap shows the same tag -1 on the map, but it is a gap: it
    // can be restored.
    map.m_items.clear();
    map.SetItemFree(map.AddItem(500, -1, "未割り当て", 0x00B4B4B4));
    const Region gap = RegionOf("未割り当て", true, 0);
    EXPECT_TRUE(DescribeSelection(map, 0, &gap, "C:\\").restoreEnabled);
}

// The dialog's scan: a drive index outside the list opens nothing and says
// so; a drive the list has fills the map with its regions beside it.
TEST(DialogScan, FillsTheMapAndKeepsEachItemsRegion) {
    testing::MemoryDevices devices(1ull << 30);
    RecordingSink messages;
    DialogState dlg(devices, messages);
    dlg.m_astrDevicePath = {testing::MemoryDevices::kDrivePath};
    std::string error;
    EXPECT_EQ(ScanDriveLayout(1, dlg, error), 1);
    EXPECT_EQ(ScanDriveLayout(-1, dlg, error), 1);
    EXPECT_EQ(error, "No drive at index -1");
    EXPECT_EQ(devices.opens, 0);
    EXPECT_EQ(dlg.RegionAt(0), nullptr);

    ASSERT_EQ(ScanDriveLayout(0, dlg, error), 0) << error;
    ASSERT_EQ(dlg.m_map.GetCount(), 1);
    ASSERT_NE(dlg.RegionAt(0), nullptr);
    EXPECT_TRUE(dlg.RegionAt(0)->IsGap());
    EXPECT_EQ(dlg.m_map.m_items[0].label, "未割り当て");
    EXPECT_TRUE(dlg.m_map.m_items[0].free);
    EXPECT_EQ(dlg.RegionAt(1), nullptr);
    EXPECT_TRUE(messages.shown.empty());
}

TEST(StartRights, OnlyTheMachinesDisksNeedRoot) {
    EXPECT_EQ(DecideStartRights(true, false, false), StartRights::Enough);
    EXPECT_EQ(DecideStartRights(false, true, false), StartRights::Enough);
    EXPECT_EQ(DecideStartRights(false, false, true), StartRights::Relaunch);
    EXPECT_EQ(DecideStartRights(false, false, false), StartRights::Refuse);
}

TEST(StartRights, RelaunchNeedsPkexecThePolicyAndTheInstalledCopy) {
    const std::filesystem::path dir = ::testing::TempDir() + "/rights";
    std::filesystem::create_directories(dir);
    const std::string policy = (dir / "org.mosswick.mosswick.policy").string();
    const std::string exe = (dir / "mosswick").string();
    for (const auto& file : {policy, exe}) std::fclose(std::fopen(file.c_str(), "w"));

    RelaunchSetup setup{"/usr/bin/pkexec", exe, exe, policy};
    EXPECT_TRUE(CanRelaunch(setup));
    RelaunchSetup noPkexec = setup;
    noPkexec.pkexec.clear();
    EXPECT_FALSE(CanRelaunch(noPkexec));
    RelaunchSetup notInstalled = setup;
    notInstalled.selfExe = "/tmp/build/app/mosswick";
    EXPECT_FALSE(CanRelaunch(notInstalled));
    RelaunchSetup noPolicy = setup;
    noPolicy.policyFile = (dir / "missing.policy").string();
    EXPECT_FALSE(CanRelaunch(noPolicy));
}

// pkexec stands in as a script: what it prints and how it exits decide
// whether the copy ran, the user said no, or the window must say why.
TEST(StartRights, PkexecsFailureIsKeptToBeShown) {
    const std::filesystem::path dir = ::testing::TempDir() + "/pkexec";
    std::filesystem::create_directories(dir);
    struct Case {
        const char* script;
        bool ran, dismissed;
        int exitCode;
        const char* error;
    };
    const Case cases[] = {
        // The relaunched copy ran and ended with its own code; it is given
        // the installed path and the arguments.
        {"[ \"$1\" = /opt/mosswick ] && [ \"$2\" = --demo ] || exit 9\necho copy says >&2\nexit 3",
         true, false, 3, ""},
        {"exit 0", true, false, 0, ""},
        {"echo 'Request dismissed' >&2\nexit 126", false, true, 126, ""},
        {"echo 'Error executing command as another user: No authentication agent found.' "
         ">&2\nexit 127",
         false, false, 127,
         "Error executing command as another user: No authentication agent found."},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string pkexec = (dir / ("pkexec" + std::to_string(n++))).string();
        std::FILE* file = std::fopen(pkexec.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "#!/bin/sh\n%s\n", c.script);
        std::fclose(file);
        ::chmod(pkexec.c_str(), 0700);
        const PkexecRun run = RunThroughPkexec({pkexec, "", "/opt/mosswick", ""}, {"--demo"});
        EXPECT_EQ(run.ran, c.ran) << c.script;
        EXPECT_EQ(run.dismissed, c.dismissed) << c.script;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(run.error, c.error) << c.script;
    }
    // No pkexec at all: the system's reason.
    const PkexecRun missing =
        RunThroughPkexec({(dir / "missing").string(), "", "/opt/mosswick", ""}, {});
    EXPECT_FALSE(missing.ran);
    EXPECT_FALSE(missing.error.empty());
}

// A private folder for one test, removed at its end.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = ::testing::TempDir() + "/mosswick-lock-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Sets an environment variable for one scope (or removes it with null).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SingleInstanceLockTest, OneHolderAtATimeAndNothingLeftBehind) {
    PrivateFolder folder;
    SingleInstanceLock first(folder.Path());
    SingleInstanceLock second(folder.Path());
    ASSERT_EQ(first.Acquire(), SingleInstanceLock::Result::Acquired);
    EXPECT_EQ(second.Acquire(), SingleInstanceLock::Result::HeldByAnother);
    EXPECT_NE(first.Name().find("I LOVE TOKYO, Corvane"), std::string::npos);
    EXPECT_EQ(first.Name().rfind(folder.Path() + "/", 0), 0u);

    first.Release();
    EXPECT_FALSE(std::filesystem::exists(first.Name())) << "the file goes with its holder";
    EXPECT_EQ(second.Acquire(), SingleInstanceLock::Result::Acquired);
    second.Release();

    // A file a crashed copy left behind is simply locked again.
    std::fclose(std::fopen(first.Name().c_str(), "w"));
    EXPECT_EQ(first.Acquire(), SingleInstanceLock::Result::Acquired);

    SingleInstanceLock nowhere("");
    EXPECT_EQ(nowhere.Acquire(), SingleInstanceLock::Result::Failed);
}

// A second copy reaches the running one through the socket beside the lock;
// the socket is its owner's alone and goes when the running copy ends.
TEST(RaiseRequestTest, SecondCopyReachesTheRunningOneAndNothingIsLeftBehind) {
    PrivateFolder folder;
    SingleInstanceLock lock(folder.Path());
    ASSERT_EQ(lock.Acquire(), SingleInstanceLock::Result::Acquired);
    const std::string path = RaiseSocketPath(lock.Name());
    EXPECT_EQ(path, lock.Name() + ".raise");
    EXPECT_FALSE(AskRunningCopyToRaise(path)) << "nobody listens yet";

    // A socket a crashed copy left behind is replaced.
    std::fclose(std::fopen(path.c_str(), "w"));
    {
        RaiseListener listener;
        std::string error;
        ASSERT_TRUE(listener.Listen(path, ::getuid(), error)) << error;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::getuid());

        EXPECT_FALSE(listener.TakeRequests());
        EXPECT_TRUE(AskRunningCopyToRaise(path));
        EXPECT_TRUE(AskRunningCopyToRaise(path));
        EXPECT_TRUE(listener.TakeRequests());  // both at once
        EXPECT_FALSE(listener.TakeRequests());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(AskRunningCopyToRaise(path));

    RaiseListener nowhere;
    std::string error;
    EXPECT_FALSE(nowhere.Listen(RaiseSocketPath(""), ::getuid(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(nowhere.Fd(), -1);
}

TEST(SingleInstanceLockTest, PrivateFoldersOnly) {
    PrivateFolder folder;
    const std::string dir = folder.Path() + "/d";
    const uid_t me = ::getuid();
    struct Case {
        const char* what;
        mode_t mode;
        bool isPrivate;
    };
    const Case cases[] = {
        {"0700", 0700, true},
        {"0755", 0755, true},
        {"group may write", 0775, false},
        {"anyone may write, sticky like /tmp", 01777, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directory(dir);
        ::chmod(dir.c_str(), c.mode);
        EXPECT_EQ(IsPrivateDirectory(dir, me), c.isPrivate);
        std::filesystem::remove(dir);
    }
    EXPECT_FALSE(IsPrivateDirectory(folder.Path() + "/missing", me));
    std::fclose(std::fopen(dir.c_str(), "w"));
    EXPECT_FALSE(IsPrivateDirectory(dir, me)) << "a file is no folder";
    std::filesystem::remove(dir);
    if (me == 0) {
        // Another user's folder is not root's.
        std::filesystem::create_directory(dir);
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(IsPrivateDirectory(dir, 0));
        EXPECT_TRUE(IsPrivateDirectory(dir, 65534));
    }
}

// The lock is found from the user id: the runtime and home variables that
// sudo and sudo -E set differently change nothing; the override is taken
// only when it is a private folder of the user.
TEST(SingleInstanceLockTest, FolderFollowsTheUserNotTheEnvironment) {
    const uid_t me = ::getuid();
    const passwd* entry = ::getpwuid(me);
    ASSERT_NE(entry, nullptr);
    const std::string home = IsPrivateDirectory(entry->pw_dir, me) ? entry->pw_dir : "";
    PrivateFolder elsewhere, chosen;
    ScopedEnv noOverride(kLockDirVariable, nullptr);
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", elsewhere.Path().c_str());
        ScopedEnv otherHome("HOME", elsewhere.Path().c_str());
        EXPECT_EQ(LockDirectoryFor(me), home);
    }
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv otherHome("HOME", nullptr);
        EXPECT_EQ(LockDirectoryFor(me), home);
    }
    {
        ScopedEnv override(kLockDirVariable, chosen.Path().c_str());
        EXPECT_EQ(LockDirectoryFor(me), chosen.Path());
        ::chmod(chosen.Path().c_str(), 01777);
        EXPECT_EQ(LockDirectoryFor(me), home) << "an override anyone may write to is ignored";
    }
}

}  // namespace
}  // namespace mosswick
