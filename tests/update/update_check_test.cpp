// The whole update check against a real HTTP server on 127.0.0.1, run on a
// copy of a built executable in a temporary folder.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "release_signing.h"
#include "test_support.h"
#include "tests/support/recording_sink.h"
#include "update/about_strings.h"
#include "update/auto_updater.h"

namespace mosswick {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

const std::string kPublishedPath = "/download/Mosswick/";

std::string Describe(const RecordingSink& sink) {
    std::string out;
    for (const auto& text : sink.Texts()) out += "[" + text + "] ";
    return out.empty() ? "(no messages)" : out;
}

// One server for the whole suite (starting one takes a quarter second);
// each test publishes under its own folder of it, and names that folder in
// its base URL.
class UpdateCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_site = new testing::TempDir();
        s_server = new testing::LocalHttpServer(s_site->Path());
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_site;
    }

    void SetUp() override {
        ASSERT_TRUE(s_server->Running()) << "the test HTTP server did not start";
        testing::TempDir site(s_site->Path());
        www = site.Path();
        site.Release();
        prefix = "/" + www.substr(www.rfind('/') + 1);
        Prepare("Mosswick");
    }

    // The executable copy lives at app/<name> (or in the folder given by
    // its full path); the published files under <www>/download/Mosswick/.
    void Prepare(const std::string& exeName, const std::string& appDir = "app") {
        app = appDir.starts_with("/") ? appDir : root / appDir;
        published = www + kPublishedPath;
        testing::MakeDirs(app);
        testing::MakeDirs(published);
        exe = app + "/" + exeName;
        testing::CopyFile(MOSSWICK_TEST_VERSIONED_EXE, exe);
        ::chmod(exe.c_str(), 0755);
        original = ReadFile(exe);
    }

    void Publish(const std::string& name, const std::string& content) {
        WriteFile(published + name, content);
    }
    // A newer version, its executable under the copy's name with its
    // signature, and a readme.
    void PublishUpdate() {
        Publish("update.txt", "1.0.0.1");
        testing::CopyFile(MOSSWICK_TEST_PROBE_EXE, published + Name());
        key.SignFile(published + Name());
        Publish("readme.txt", "new readme\n");
    }
    std::string Name() const { return exe.substr(exe.rfind('/') + 1); }

    int Check(const std::string& baseUrl) {
        CAutoUpdater updater(sink, baseUrl);
        updater.SetModulePath(exe);
        updater.SetReleaseKey(key.Public());
        return updater.CheckForUpdate();
    }
    int Check() { return Check(s_server->BaseUrl() + prefix.substr(1) + "/"); }
    std::vector<std::string> Requests() const { return s_server->Requests(prefix); }
    // The private download folders beside the program.
    std::vector<std::string> DownloadFolders() const {
        std::vector<std::string> folders;
        for (const auto& name : testing::ListDir(app))
            if (name.starts_with(".mosswick-update-")) folders.push_back(name);
        return folders;
    }

    void ExpectOnlyQuestionAsked() {
        ASSERT_EQ(sink.shown.size(), 1u) << Describe(sink);
        EXPECT_EQ(sink.shown[0].text, kUpdateQuestion);
        EXPECT_EQ(sink.shown[0].icon, MessageIcon::Question);
        EXPECT_EQ(sink.shown[0].buttons, MessageButtons::YesNo);
    }
    void ExpectExecutableUntouched() {
        EXPECT_EQ(ReadFile(exe), original);
        EXPECT_FALSE(Exists(app + "/" + kBackupName));
        EXPECT_FALSE(Exists(app + "/readme.txt"));
        EXPECT_TRUE(DownloadFolders().empty()) << "nothing unverified stays beside the program";
    }
    void ExpectSwitchedIn() {
        EXPECT_EQ(testing::RunAndCapture(exe), "mosswick-update-probe\n");
        struct stat st {};
        ASSERT_EQ(::stat(exe.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_EQ(ReadFile(app + "/" + kBackupName), original);
    }

    static testing::TempDir* s_site;
    static testing::LocalHttpServer* s_server;
    testing::TempDir root;
    std::string www, prefix, app, published, exe, original;
    RecordingSink sink;
    testing::TestReleaseKey key;
};

testing::TempDir* UpdateCheckTest::s_site = nullptr;
testing::LocalHttpServer* UpdateCheckTest::s_server = nullptr;

TEST_F(UpdateCheckTest, NewerVersionIsDownloadedSwitchedInWithItsReadme) {
    PublishUpdate();
    WriteFile(app + "/" + kBackupName, "a backup from an earlier update");

    EXPECT_EQ(Check(), UPDATE_DONE);

    ExpectOnlyQuestionAsked();
    ExpectSwitchedIn();
    EXPECT_EQ(ReadFile(app + "/readme.txt"), "new readme\n");
    EXPECT_TRUE(DownloadFolders().empty()) << "the download was moved, not copied";
    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              kPublishedPath + "update.txt", kPublishedPath + "Mosswick",
                              kPublishedPath + "Mosswick.sig", kPublishedPath + "readme.txt"}));
}

// The download is made beside the program, whatever TMPDIR names: on a
// file system of its own (/dev/shm) the program is updated all the same,
// and nothing lands in the temporary folder.
TEST_F(UpdateCheckTest, DownloadIsMadeBesideTheProgramNeverUnderTmpdir) {
    struct stat shm {
    }, here{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root.Path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system other than the temporary folder's";
    testing::TempDir otherApp("/dev/shm");
    const testing::TempDir tmpdir;
    const char* oldTmpdir = std::getenv("TMPDIR");
    const std::string savedTmpdir = oldTmpdir ? oldTmpdir : "";
    ::setenv("TMPDIR", tmpdir.Path().c_str(), 1);
    Prepare("Mosswick", otherApp.Path());
    PublishUpdate();

    const int outcome = Check();
    if (oldTmpdir)
        ::setenv("TMPDIR", savedTmpdir.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    EXPECT_EQ(outcome, UPDATE_DONE);
    ExpectSwitchedIn();
    EXPECT_TRUE(testing::ListDir(tmpdir.Path()).empty());
    for (const auto& name : testing::ListDir(app))
        EXPECT_TRUE(name == "Mosswick" || name == kBackupName || name == "readme.txt") << name;
}

TEST_F(UpdateCheckTest, RenamedCopyAsksForItsOwnName) {
    Prepare("Mosswick renamed");
    PublishUpdate();

    EXPECT_EQ(Check(), UPDATE_DONE);

    ExpectSwitchedIn();
    EXPECT_EQ(Requests().at(1), kPublishedPath + "Mosswick renamed");
}

TEST_F(UpdateCheckTest, PathWithJapaneseCharactersIsSplitAtItsLastSeparator) {
    // ソ is the character whose code page 932 form ends in the backslash byte.
    Prepare("モスウィック", "ソフト/道具");
    PublishUpdate();

    EXPECT_EQ(Check(), UPDATE_DONE);

    ExpectSwitchedIn();
    EXPECT_EQ(ReadFile(app + "/readme.txt"), "new readme\n");
    EXPECT_EQ(Requests().at(1), kPublishedPath + "モスウィック");
}

// A published text that is not newer, or not a version at all, ends quietly
// with the already-latest outcome before anything is downloaded.
TEST_F(UpdateCheckTest, PublishedVersionNotNewerOrMalformedStopsBeforeAsking) {
    const char* bodies[] = {"1.0.0.0",  "1.0",       "0.9.9.9",   "1.0.0.1\n", "1.0.0.1\r\n",
                            " 1.0.0.1", "1.0.0.0.1", "version 2", "..."};
    for (const char* body : bodies) {
        SCOPED_TRACE(std::string("update.txt: \"") + body + "\"");
        PublishUpdate();
        Publish("update.txt", body);
        const auto before = Requests().size();

        EXPECT_EQ(Check(), UPDATE_NOT_NEWER);

        EXPECT_TRUE(sink.shown.empty()) << Describe(sink);
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back(), kPublishedPath + "update.txt");
        ExpectExecutableUntouched();
    }
}

TEST_F(UpdateCheckTest, RunsOfDotsReadAsOneSeparator) {
    PublishUpdate();
    Publish("update.txt", "1..0.0.1");
    sink.answers = {MessageAnswer::No};

    EXPECT_EQ(Check(), UPDATE_DECLINED);
    ExpectOnlyQuestionAsked();
}

TEST_F(UpdateCheckTest, AnsweringNoDownloadsNothing) {
    PublishUpdate();
    sink.answers = {MessageAnswer::No};

    EXPECT_EQ(Check(), UPDATE_DECLINED);

    ExpectOnlyQuestionAsked();
    ExpectExecutableUntouched();
    EXPECT_TRUE(DownloadFolders().empty());
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(UpdateCheckTest, EmptyVersionFileIsAConfigFailure) {
    PublishUpdate();
    Publish("update.txt", "");

    EXPECT_EQ(Check(), UPDATE_NO_CONFIG);
    EXPECT_TRUE(sink.shown.empty());
    ExpectExecutableUntouched();
}

TEST_F(UpdateCheckTest, MissingVersionFileOrNoServerIsAConnectionFailure) {
    {
        SCOPED_TRACE("update.txt answers 404");
        EXPECT_EQ(Check(), UPDATE_OPEN_FAILED);
    }
    {
        SCOPED_TRACE("nothing listens on the port");
        PublishUpdate();
        EXPECT_EQ(Check("http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/"),
                  UPDATE_OPEN_FAILED);
    }
    EXPECT_TRUE(sink.shown.empty());
    ExpectExecutableUntouched();
}

TEST_F(UpdateCheckTest, ErrorPageForTheExecutableIsNeverSwitchedIn) {
    PublishUpdate();
    ::unlink((published + "Mosswick").c_str());  // the server answers with a 404 page

    EXPECT_EQ(Check(), UPDATE_OPEN_FAILED);

    ExpectOnlyQuestionAsked();
    ExpectExecutableUntouched();
    EXPECT_TRUE(DownloadFolders().empty());
}

TEST_F(UpdateCheckTest, ExecutableWithoutVersionNoteStopsBeforeAnyDownload) {
    PublishUpdate();
    {
        SCOPED_TRACE("no version note");
        testing::CopyFile(MOSSWICK_TEST_UNVERSIONED_EXE, exe);
        original = ReadFile(exe);
        EXPECT_EQ(Check(), UPDATE_NO_LOCAL_VERSION);
    }
    {
        SCOPED_TRACE("no such file");
        ::unlink(exe.c_str());
        EXPECT_EQ(Check(), UPDATE_NO_LOCAL_VERSION);
    }
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_TRUE(DownloadFolders().empty());
}

// Runs the check in a child that may not write the program's folder: the
// folder is made read-only, and root gives up the capabilities that would
// let it write there all the same. The check's outcome.
int CheckWithoutWriteAccess(const std::string& app, const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2] = {};
        const bool readOnly = ::chmod(app.c_str(), 0555) == 0 &&
                              (::geteuid() != 0 || ::syscall(SYS_capset, &header, none) == 0);
        ::_exit(readOnly ? check() : 99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(app.c_str(), 0755);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(UpdateCheckTest, DownloadThatCannotBeWrittenOrBreaksOffFails) {
    PublishUpdate();
    {
        SCOPED_TRACE("the program's folder takes no new folder");
        EXPECT_EQ(CheckWithoutWriteAccess(app, [&] { return Check(); }), UPDATE_DOWNLOAD_FAILED);
        ExpectExecutableUntouched();
    }
    {
        SCOPED_TRACE("body shorter than announced");
        testing::LocalHttpServer server(www, {.truncated = {"Mosswick"}});
        ASSERT_TRUE(server.Running());
        EXPECT_EQ(Check(server.BaseUrl()), UPDATE_DOWNLOAD_FAILED);
        ExpectExecutableUntouched();
    }
}

// Nothing another user plants beside the program is written through: the
// readme replaces a link of that name instead of writing where it points,
// and the download's folder is a fresh one whatever else lies there.
TEST_F(UpdateCheckTest, NothingPlantedBesideTheProgramIsWrittenThrough) {
    PublishUpdate();
    const std::string victim = root / "victim";
    WriteFile(victim, "must stay");
    ASSERT_EQ(::symlink(victim.c_str(), (app + "/readme.txt").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (app + "/.mosswick-update-XXXXXX").c_str()), 0);
    testing::MakeDirs(app + "/.mosswick-update-keep/Mosswick");

    EXPECT_EQ(Check(), UPDATE_DONE);

    ExpectSwitchedIn();
    EXPECT_EQ(ReadFile(victim), "must stay");
    struct stat st {};
    ASSERT_EQ(::lstat((app + "/readme.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(app + "/readme.txt"), "new readme\n");
    EXPECT_EQ(DownloadFolders(),
              (std::vector<std::string>{".mosswick-update-XXXXXX", ".mosswick-update-keep"}));
}

TEST_F(UpdateCheckTest, SwitchThatCannotMoveTheExecutableAsideChangesNothing) {
    PublishUpdate();
    // A backup that cannot be deleted: a folder with something in it.
    testing::MakeDirs(app + "/" + kBackupName + "/keep");

    EXPECT_EQ(Check(), UPDATE_SWITCH_FAILED);

    EXPECT_EQ(ReadFile(exe), original);
    EXPECT_TRUE(DownloadFolders().empty()) << "nothing changed: the download is not kept";
    EXPECT_FALSE(Exists(app + "/readme.txt"));
}

TEST_F(UpdateCheckTest, ReadmeFailureAfterTheSwitchStillReportsButKeepsTheNewExecutable) {
    PublishUpdate();
    {
        SCOPED_TRACE("readme.txt answers 404");
        ::unlink((published + "readme.txt").c_str());
        EXPECT_EQ(Check(), UPDATE_OPEN_FAILED);
        ExpectSwitchedIn();
    }
    {
        SCOPED_TRACE("readme.txt cannot be written");
        Publish("readme.txt", "new readme\n");
        testing::CopyFile(MOSSWICK_TEST_VERSIONED_EXE, exe);
        original = ReadFile(exe);
        testing::MakeDirs(app + "/readme.txt/keep");
        EXPECT_EQ(Check(), UPDATE_DOWNLOAD_FAILED);
        ExpectSwitchedIn();
    }
}

// An https update server must not be talked down to plain http: a
// redirect of the executable to http is refused, one to https is followed.
TEST_F(UpdateCheckTest, RedirectFromHttpsToHttpIsRefused) {
    std::string certificate, tlsKey;
    if (!testing::MakeLocalhostCertificate(root.Path(), certificate, tlsKey))
        GTEST_SKIP() << "the openssl program is needed to make a certificate";
    PublishUpdate();
    Publish("moved", ReadFile(published + "Mosswick"));

    struct Case {
        const char* what;
        std::string target;
        int outcome;
    };
    testing::LocalHttpServer plain(www);
    ASSERT_TRUE(plain.Running());
    const std::string plainTarget = plain.BaseUrl() + "download/Mosswick/moved";
    for (const Case& c : {Case{"to http", plainTarget, UPDATE_OPEN_FAILED},
                          Case{"to https", "/download/Mosswick/moved", UPDATE_DONE}}) {
        SCOPED_TRACE(c.what);
        Prepare("Mosswick");
        testing::LocalHttpServer secure(www, {.redirects = {{"Mosswick", c.target}},
                                              .tlsCertificate = certificate,
                                              .tlsKey = tlsKey});
        ASSERT_TRUE(secure.Running());
        CAutoUpdater updater(sink, secure.BaseUrl());
        updater.SetModulePath(exe);
        updater.SetReleaseKey(key.Public());
        updater.SetTrustedCertificates(certificate);

        EXPECT_EQ(updater.CheckForUpdate(), c.outcome);

        if (c.outcome == UPDATE_DONE) {
            ExpectSwitchedIn();
        } else {
            ExpectExecutableUntouched();
            EXPECT_TRUE(plain.Requests().empty()) << "the http server was never asked";
        }
        sink.shown.clear();
    }
}

// Quitting the program while a check waits on a silent server ends the
// check at once instead of after the stall limit.
TEST_F(UpdateCheckTest, CancelEndsAWaitingCheckAtOnce) {
    testing::SilentServer silent;
    ASSERT_TRUE(silent.Running());
    CAutoUpdater updater(sink, silent.BaseUrl());
    updater.SetModulePath(exe);
    std::atomic<bool> cancel{false};
    updater.SetCancelFlag(&cancel);

    const auto start = std::chrono::steady_clock::now();
    std::thread quit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const int outcome = updater.CheckForUpdate();
    quit.join();

    EXPECT_EQ(outcome, UPDATE_OPEN_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ExpectExecutableUntouched();
}

// Without a network interface and with a server that is not on this
// machine, the check ends before any request.
TEST(UpdateCheckOfflineTest, NoInterfaceUpMeansOffline) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
        RecordingSink sink;
        CAutoUpdater updater(sink, "http://update.mosswick.example.com/");
        const int outcome = updater.CheckForUpdate();
        ::_exit(outcome == UPDATE_OFFLINE && sink.shown.empty() ? 0 : 10 + outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot make a network namespace here (needs root)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "outcome " << WEXITSTATUS(status) - 10;
}

}  // namespace
}  // namespace mosswick
