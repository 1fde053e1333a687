// The executable switch and the moves under it, on files in a temporary
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_support.h"
#include "tests/support/recording_sink.h"
#include "update/auto_updater.h"
#include "update/file_moves.h"

namespace mosswick {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

// Each test gets a fresh temporary folder holding an "old program" with mode 0750 and a "new
// program" download with mode 0600. The different modes show whose permission bits the switched-in
// file ends up with.
class SwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        exe = dir / "Mosswick";
        download = dir / "download";
        WriteFile(exe, "old program");
        ::chmod(exe.c_str(), 0750);
        WriteFile(download, "new program");
        ::chmod(download.c_str(), 0600);
    }
    // Keeps only the permission bits. If stat fails, st stays zeroed, so the result is 0.
    mode_t ModeOf(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    testing::TempDir dir;
    std::string exe, download;
    RecordingSink sink;
    // The tests here only call SwitchExecutable and MoveFileNoReplace, so the URL on port 1 is
    // never contacted.
    CAutoUpdater updater{sink, "http://127.0.0.1:1/"};
};

// The older backup is overwritten by the old program, and the new file takes the old executable's
// 0750 rather than the download's 0600.
TEST_F(SwitchTest, OldGoesToTheBackupAndTheNewOneTakesItsRunBits) {
    WriteFile(dir / kBackupName, "older backup");

    ASSERT_TRUE(updater.SwitchExecutable(exe, download));

    EXPECT_EQ(ReadFile(exe), "new program");
    EXPECT_EQ(ModeOf(exe), 0750u);
    EXPECT_EQ(ReadFile(dir / kBackupName), "old program");
    EXPECT_FALSE(Exists(download));
}

// The old program has already been moved to the backup name when the missing download is found,
// and it is not moved back.
TEST_F(SwitchTest, MissingDownloadLeavesTheOldProgramUnderTheBackupName) {
    ::unlink(download.c_str());

    EXPECT_FALSE(updater.SwitchExecutable(exe, download));

    EXPECT_FALSE(Exists(exe));
    EXPECT_EQ(ReadFile(dir / kBackupName), "old program");
}

// With no executable, the call returns false before touching either the backup or the download.
TEST_F(SwitchTest, MissingExecutableChangesNothing) {
    ::unlink(exe.c_str());
    WriteFile(dir / kBackupName, "older backup");

    EXPECT_FALSE(updater.SwitchExecutable(exe, download));

    EXPECT_EQ(ReadFile(dir / kBackupName), "older backup");
    EXPECT_EQ(ReadFile(download), "new program");
}

TEST_F(SwitchTest, MovesNeverReplaceAnExistingFile) {
    // The target exists, so the move is refused and both files keep their contents.
    EXPECT_FALSE(MoveFileNoReplace(download, exe));
    EXPECT_EQ(ReadFile(exe), "old program");
    EXPECT_EQ(ReadFile(download), "new program");

    struct stat shm {
    }, here{};
    // The cross-device part runs only when /dev/shm is on a different device from the temporary
    // folder.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.Path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system other than the temporary folder's";
    testing::TempDir other("/dev/shm");
    const std::string there = other / "Mosswick";
    WriteFile(there, "in the way");
    EXPECT_FALSE(MoveFileNoReplace(download, there, 0755));
    EXPECT_EQ(ReadFile(there), "in the way");
    EXPECT_EQ(ReadFile(download), "new program");
    // A single entry, the pre-existing target, means a refused cross-device move removes whatever
    // it staged.
    EXPECT_EQ(testing::ListDir(other.Path()).size(), 1u) << "no staging file left behind";

    ::unlink(there.c_str());
    // Once the target is gone, the cross-device move succeeds, applies the given mode 0755 and
    // removes the source.
    ASSERT_TRUE(MoveFileNoReplace(download, there, 0755));
    EXPECT_EQ(ReadFile(there), "new program");
    EXPECT_EQ(ModeOf(there), 0755u);
    EXPECT_FALSE(Exists(download));
}

}  // namespace
}  // namespace mosswick
