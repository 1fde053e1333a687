// What the update check switches in: only an executable signed with the
// release key, for this machine, of the announced version, under the size
// limit. Everything else against a real https server on 127.0.0.1, with the
// program left byte for byte as it was.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "release_signing.h"
#include "test_support.h"
#include "tests/support/recording_sink.h"
#include "update/auto_updater.h"
#include "update/download_folder.h"
#include "update/elf_executable.h"
#include "update/release_check.h"

namespace mosswick {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

// The folder under the server root where each release is published; server.Requests(kPublished)
// reports request paths relative to it.
const std::string kPublished = "/download/Mosswick/";
// Small enough that a test file can exceed it, large enough for the probe.
constexpr std::uint64_t kTestSizeLimit = 256 * 1024;

struct Release {
    std::string version = "1.0.0.1";
    std::string executable;
    std::optional<std::string> signature = std::nullopt;  // none: no .sig on the server
    bool truncated = false;                               // the server breaks the body off
};

class SignedReleaseTest : public ::testing::Test {
protected:
    // The certificate is made once per suite; when that fails s_certificate is cleared, and every
    // SetUp then skips its test.
    static void SetUpTestSuite() {
        s_dir = new testing::TempDir();
        if (!testing::MakeLocalhostCertificate(s_dir->Path(), s_certificate, s_key))
            s_certificate.clear();
    }
    static void TearDownTestSuite() { delete s_dir; }

    void SetUp() override {
        if (s_certificate.empty())
            GTEST_SKIP() << "the openssl program is needed to make a certificate";
        // probe is the program a good release switches in; original keeps the installed bytes so
        // ExpectProgramAsItWas can compare.
        probe = ReadFile(MOSSWICK_TEST_PROBE_EXE);
        testing::MakeDirs(app);
        exe = app + "/Mosswick";
        testing::CopyFile(MOSSWICK_TEST_VERSIONED_EXE, exe);
        ::chmod(exe.c_str(), 0755);
        original = ReadFile(exe);
    }

    // Publishes `release` and runs the check against it over https.
    int CheckAgainst(const Release& release, std::optional<ReleaseKey> releaseKey) {
        // Every call rewrites the published files, so the cases in a loop share one www folder.
        const std::string published = www.Path() + kPublished;
        testing::MakeDirs(published);
        WriteFile(published + "update.txt", release.version);
        WriteFile(published + "Mosswick", release.executable);
        ::unlink((published + "Mosswick.sig").c_str());
        if (release.signature) WriteFile(published + "Mosswick.sig", *release.signature);
        // readme.txt is the request that marks a finished switch: the good test expects it last,
        // the refused cases expect it absent.
        WriteFile(published + "readme.txt", "new readme\n");

        testing::ServerOptions options{.tlsCertificate = s_certificate, .tlsKey = s_key};
        // The server breaks off the body of the named file.
        if (release.truncated) options.truncated = {"Mosswick"};
        testing::LocalHttpServer server(www.Path(), options);
        // -1 marks a server that did not start.
        if (!server.Running()) return -1;
        // Cleared so each call's messages are counted alone.
        sink.shown.clear();
        CAutoUpdater updater(sink, server.BaseUrl());
        updater.SetModulePath(exe);
        // The updater trusts only the test certificate, uses the given release key (nullopt stands
        // for a build without one) and refuses files over kTestSizeLimit.
        updater.SetTrustedCertificates(s_certificate);
        updater.SetReleaseKey(releaseKey);
        updater.SetMaxExecutableSize(kTestSizeLimit);
        const int outcome = updater.CheckForUpdate();
        // Taken after the check: every path the server was asked for, in order.
        requests = server.Requests(kPublished);
        return outcome;
    }

    // Nothing left behind: the same bytes, and the app folder holds only Mosswick.
    void ExpectProgramAsItWas() {
        EXPECT_EQ(ReadFile(exe), original);
        EXPECT_EQ(testing::ListDir(app), std::vector<std::string>{"Mosswick"})
            << "no backup, readme or download folder";
    }

    // Static because the certificate is made once per suite; s_dir is created in SetUpTestSuite
    // and deleted in TearDownTestSuite.
    static testing::TempDir* s_dir;
    static std::string s_certificate, s_key;
    testing::TempDir root, www;
    // app is built from root, which works because members initialise in declaration order and root
    // is declared first.
    std::string app = root / "app", exe, original, probe;
    std::vector<std::string> requests;
    RecordingSink sink;
    // key signs the good releases; otherKey signs the wrong-key case.
    testing::TestReleaseKey key, otherKey;
};

testing::TempDir* SignedReleaseTest::s_dir = nullptr;
std::string SignedReleaseTest::s_certificate, SignedReleaseTest::s_key;

// The accepted path: UPDATE_DONE, the program replaced by the probe and runnable, the old bytes
// kept under kBackupName, and four requests in this order.
TEST_F(SignedReleaseTest, GoodSignedReleaseIsSwitchedIn) {
    EXPECT_EQ(CheckAgainst({.executable = probe, .signature = key.Sign(probe)}, key.Public()),
              UPDATE_DONE);
    EXPECT_EQ(ReadFile(exe), probe);
    EXPECT_EQ(testing::RunAndCapture(exe), "mosswick-update-probe\n");
    EXPECT_EQ(ReadFile(app + "/" + kBackupName), original);
    EXPECT_EQ(requests,
              (std::vector<std::string>{"update.txt", "Mosswick", "Mosswick.sig", "readme.txt"}));
}

TEST_F(SignedReleaseTest, AnythingElseIsRefusedAsAFailedDownload) {
    std::string badSignature = key.Sign(probe);
    // Flipping one bit of byte 10 is enough to spoil the signature.
    badSignature[10] = char(badSignature[10] ^ 0x01);
    const std::string otherArchitecture = testing::WithElfMachine(probe, EM_AARCH64);
    std::string oversize = probe;
    // One byte over the limit.
    oversize.resize(kTestSizeLimit + 1, '\0');  // still a valid program, padded
    // An executable with no version note.
    const std::string unversioned = ReadFile(MOSSWICK_TEST_UNVERSIONED_EXE);
    const std::string text = "#!/bin/sh\necho mosswick\n";

    struct Case {
        const char* what;
        Release release;
    };
    const Case cases[] = {
        {"an empty body", {.executable = "", .signature = key.Sign("")}},
        {"an unsigned file", {.executable = probe}},
        {"a bad signature", {.executable = probe, .signature = badSignature}},
        {"a signature by another key", {.executable = probe, .signature = otherKey.Sign(probe)}},
        {"a signature of 65 bytes", {.executable = probe, .signature = key.Sign(probe) + "x"}},
        {"another architecture's ELF",
         {.executable = otherArchitecture, .signature = key.Sign(otherArchitecture)}},
        {"another version than announced",
         {.version = "1.0.0.2", .executable = probe, .signature = key.Sign(probe)}},
        {"no version note", {.executable = unversioned, .signature = key.Sign(unversioned)}},
        {"a script, not an ELF file", {.executable = text, .signature = key.Sign(text)}},
        {"a truncated download",
         {.executable = probe, .signature = key.Sign(probe), .truncated = true}},
        {"an over-size file", {.executable = oversize, .signature = key.Sign(oversize)}},
    };
    // Every case fails as a download after exactly one message, the update question, with the
    // program untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckAgainst(c.release, key.Public()), UPDATE_DOWNLOAD_FAILED);
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0].text, kUpdateQuestion);
        ExpectProgramAsItWas();
        // The executable was requested second, so the refusal came after the download; the readme
        // was never fetched.
        EXPECT_TRUE(requests.size() >= 2 && requests[1] == "Mosswick");
        EXPECT_TRUE(std::find(requests.begin(), requests.end(), "readme.txt") == requests.end());
    }
}

// A build made without a release key installs nothing: it says why before
// asking, and downloads nothing. Not newer stays "already the latest".
TEST_F(SignedReleaseTest, BuildWithoutAKeyRefusesEveryUpdate) {
    const Release release{.executable = probe, .signature = key.Sign(probe)};
    // A good, correctly signed release is still refused when no key is given.
    EXPECT_EQ(CheckAgainst(release, std::nullopt), UPDATE_NO_RELEASE_KEY);
    // No question is shown, and only update.txt is fetched.
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(requests, std::vector<std::string>{"update.txt"});
    ExpectProgramAsItWas();
    Message message;
    // UpdateOutcomeMessage must give a message for this outcome, and its text must contain the
    // character checked next.
    ASSERT_TRUE(UpdateOutcomeMessage(UPDATE_NO_RELEASE_KEY, message));
    EXPECT_NE(message.text.find("鍵"), std::string::npos) << message.text;

    Release same = release;
    same.version = "1.0.0.0";
    EXPECT_EQ(CheckAgainst(same, std::nullopt), UPDATE_NOT_NEWER);
}

// The same check on bytes in memory: the order of the checks, and the
// header fields that make an executable for this machine.
TEST(ReleaseCheckTest, VerdictsOnBytes) {
    const testing::TestReleaseKey key, other;
    const std::string probe = ReadFile(MOSSWICK_TEST_PROBE_EXE);
    // A copy of the probe with the byte at `at` replaced.
    auto withByte = [&](std::size_t at, unsigned char value) {
        std::string changed = probe;
        changed.at(at) = char(value);
        return changed;
    };
    // Byte 16 is the low byte of e_type; ET_REL turns the file into an object file.
    const std::string relocatable = withByte(16, ET_REL);
    const std::string otherClass = withByte(EI_CLASS, ELFCLASS32);
    const std::string bigEndian = withByte(EI_DATA, ELFDATA2MSB);
    // In a 64-bit header bytes 24 to 31 hold e_entry; zeroing them leaves no entry point.
    const std::string noEntry = [&] {
        std::string changed = probe;
        for (std::size_t i = 24; i < 32; ++i) changed[i] = 0;
        return changed;
    }();

    struct Case {
        const char* what;
        std::string file, signature, version;
        ReleaseVerdict verdict;
    };
    // An empty file is Empty even when correctly signed; an empty signature is BadSignature; a run
    // of dots in the version is still accepted, while a trailing newline makes it OtherVersion.
    const Case cases[] = {
        {"good", probe, key.Sign(probe), "1.0.0.1", ReleaseVerdict::Accepted},
        {"announced with a run of dots", probe, key.Sign(probe), "1..0.0.1",
         ReleaseVerdict::Accepted},
        {"empty", "", key.Sign(""), "1.0.0.1", ReleaseVerdict::Empty},
        {"other key", probe, other.Sign(probe), "1.0.0.1", ReleaseVerdict::BadSignature},
        {"signature of other bytes", probe, key.Sign(probe + "x"), "1.0.0.1",
         ReleaseVerdict::BadSignature},
        {"no signature", probe, "", "1.0.0.1", ReleaseVerdict::BadSignature},
        {"an object file", relocatable, key.Sign(relocatable), "1.0.0.1",
         ReleaseVerdict::NotAnExecutable},
        {"no entry point", noEntry, key.Sign(noEntry), "1.0.0.1", ReleaseVerdict::NotAnExecutable},
        {"32-bit", otherClass, key.Sign(otherClass), "1.0.0.1", ReleaseVerdict::OtherArchitecture},
        {"big-endian", bigEndian, key.Sign(bigEndian), "1.0.0.1",
         ReleaseVerdict::OtherArchitecture},
        {"older version announced", probe, key.Sign(probe), "1.0.0.0",
         ReleaseVerdict::OtherVersion},
        {"malformed version announced", probe, key.Sign(probe), "1.0.0.1\n",
         ReleaseVerdict::OtherVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = [](const std::string& s) {
            return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size());
        };
        // Called without a size argument, so its default limit applies.
        EXPECT_EQ(CheckRelease(bytes(c.file), bytes(c.signature), key.Public(), c.version),
                  c.verdict);
    }
    // The size limit comes first: a big file is not even hashed.
    const auto probeBytes =
        std::span(reinterpret_cast<const unsigned char*>(probe.data()), probe.size());
    const std::string signature = key.Sign(probe);
    const auto sigBytes =
        std::span(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
    // A limit one byte under the file's size refuses it; a limit equal to the size accepts it, so
    // the limit is inclusive.
    EXPECT_EQ(CheckRelease(probeBytes, sigBytes, key.Public(), "1.0.0.1", probe.size() - 1),
              ReleaseVerdict::TooLarge);
    EXPECT_EQ(CheckRelease(probeBytes, sigBytes, key.Public(), "1.0.0.1", probe.size()),
              ReleaseVerdict::Accepted);
}

TEST(ReleaseKeyTest, HexFormAndTheBuildsOwnKey) {
    const testing::TestReleaseKey key;
    // The 32-byte key prints as 64 hex digits and parses back to the same key, in upper case too.
    const std::string hex = FormatReleaseKey(key.Public());
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(ParseReleaseKey(hex), key.Public());
    std::string upper = hex;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ParseReleaseKey(upper), key.Public());
    // Refused: empty, 63 digits, 65 digits, a non-hex first digit, and a leading space.
    for (const std::string& bad :
         {std::string(), hex.substr(1), hex + "0", "g" + hex.substr(1), " " + hex.substr(1)})
        EXPECT_FALSE(ParseReleaseKey(bad)) << bad;
    // A build without MOSSWICK_RELEASE_PUBLIC_KEY has none.
    EXPECT_EQ(BuiltInReleaseKey().has_value(), std::string(MOSSWICK_TEST_RELEASE_KEY).size() == 64);
}

// The private folder: beside the program, a fresh name, 0700, ours.
TEST(DownloadFolderTest, MadeBesideTheProgramPrivateAndFresh) {
    const testing::TempDir dir;
    const std::string program = dir / "Mosswick";
    WriteFile(program, "program");
    // Two calls for the same program must give two different folders.
    const std::string first = MakeDownloadFolder(program);
    const std::string second = MakeDownloadFolder(program);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        // 18 is the length of "/.mosswick-update-", so the folder lies directly in the program's
        // folder with this name prefix.
        EXPECT_EQ(folder.substr(0, dir.Path().size() + 18), dir.Path() + "/.mosswick-update-");
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The 07777 mask checks the setuid, setgid and sticky bits too, so the mode must be
        // exactly 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    WriteFile(first + "/Mosswick", "download");
    // Removes the named file and then the folder.
    RemoveDownloadFolder(first, "Mosswick");
    EXPECT_FALSE(Exists(first));
    // A program path that names no file gives an empty string.
    EXPECT_TRUE(MakeDownloadFolder(dir / "absent").empty());
}

// The release tool: a key pair, a signature the update check accepts, and
// its own check refusing another key and another version.
TEST(SigningToolTest, KeygenSignAndVerify) {
    const testing::TempDir dir;
    const std::string secret = dir / "release.key", exe = dir / "Mosswick";
    testing::CopyFile(MOSSWICK_TEST_PROBE_EXE, exe);
    std::string publicHex;
    // keygen writes the secret key file and prints the public key in hex.
    ASSERT_EQ(testing::Run({MOSSWICK_TEST_SIGN_TOOL, "keygen", secret}, &publicHex), 0);
    while (!publicHex.empty() && publicHex.back() == '\n') publicHex.pop_back();
    const auto key = ParseReleaseKey(publicHex);
    ASSERT_TRUE(key) << publicHex;
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    // The secret key file is readable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string secretText = ReadFile(secret);
    EXPECT_NE(testing::Run({MOSSWICK_TEST_SIGN_TOOL, "keygen", secret}), 0)
        << "an existing key is never replaced";
    // The failed second keygen left the key file byte for byte as it was.
    EXPECT_EQ(ReadFile(secret), secretText);

    std::string printed;
    // sign prints the version it read from the executable's version note.
    ASSERT_EQ(testing::Run({MOSSWICK_TEST_SIGN_TOOL, "sign", secret, exe}, &printed), 0);
    EXPECT_EQ(printed, "1.0.0.1\n");
    const std::string file = ReadFile(exe), signature = ReadFile(exe + ".sig");
    // The signature file holds exactly kReleaseSignatureBytes.
    EXPECT_EQ(signature.size(), kReleaseSignatureBytes);
    const auto bytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    EXPECT_EQ(CheckRelease(bytes(file), bytes(signature), *key, "1.0.0.1"),
              ReleaseVerdict::Accepted);

    // verify succeeds only for the announced version and the matching public key.
    EXPECT_EQ(testing::Run({MOSSWICK_TEST_SIGN_TOOL, "verify", publicHex, exe, "1.0.0.1"}), 0);
    EXPECT_NE(testing::Run({MOSSWICK_TEST_SIGN_TOOL, "verify", publicHex, exe, "1.0.0.2"}), 0);
    const testing::TestReleaseKey other;
    EXPECT_NE(testing::Run({MOSSWICK_TEST_SIGN_TOOL, "verify", FormatReleaseKey(other.Public()),
                            exe, "1.0.0.1"}),
              0);
    // A file without a version note is no release: nothing is signed.
    const std::string unversioned = dir / "unversioned";
    testing::CopyFile(MOSSWICK_TEST_UNVERSIONED_EXE, unversioned);
    // Signing an unversioned file fails and writes no .sig.
    EXPECT_NE(testing::Run({MOSSWICK_TEST_SIGN_TOOL, "sign", secret, unversioned}), 0);
    EXPECT_FALSE(Exists(unversioned + ".sig"));
}

}  // namespace
}  // namespace mosswick
