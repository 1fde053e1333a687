// Version texts, version notes, host checks and outcome messages.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/recording_sink.h"
#include "update/about_strings.h"
#include "update/auto_updater.h"
#include "update/connection_state.h"
#include "update/url_policy.h"

namespace mosswick {
namespace {

// One row of the comparison table: `expected` is what CompareVersions returns, 1 when the
// published text is newer, 0 when equal, -1 when older, -21 when the published text cannot be
// parsed and -22 when the local one cannot.
struct VersionCase {
    const char* published;
    const char* local;
    int expected;
};

TEST(CompareVersionsTest, Table) {
    const VersionCase cases[] = {
        {"1.0.0.1", "1.0.0.0", 1},
        {"1.0.0.0", "1.0.0.0", 0},
        {"1.0", "1.0.0.0", 0},  // missing components count as 0
        {"2", "1.9.9.9", 1},
        {"1.0.0.10", "1.0.0.9", 1},  // numbers, not texts
        {"1.0.0.9", "1.0.0.10", -1},
        {"0.9.9.9", "1.0.0.0", -1},
        {"1..0.0.1", "1.0.0.0", 1},     // a run of dots is one separator
        {".1.0.0.1.", "1.0.0.0", 1},    // leading and trailing dots ignored
        {"1.0.0.1\n", "1.0.0.0", -21},  // a line break is not a digit
        {"1.0.0.1\r\n", "1.0.0.0", -21},
        {" 1.0.0.1", "1.0.0.0", -21},
        {"1.0.0.0.1", "1.0.0.0", -21},  // five components
        {"", "1.0.0.0", -21},
        {"...", "1.0.0.0", -21},
        {"1.0.-1", "1.0.0.0", -21},
        {"1.0.0.1", "", -22},
        {"1.0.0.1", "1.0.0.0.0", -22},
        {"1.0.0.1", "1.0.x", -22},
        {"x", "y", -21},                   // the published text is checked first
        {"99999999999", "2147483647", 0},  // saturates at the 32-bit maximum
    };
    // Every row is checked, so a failing row does not hide the rows after it; SCOPED_TRACE names
    // the pair in any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.published + "\" vs \"" + c.local + "\"");
        EXPECT_EQ(CAutoUpdater::CompareVersions(c.published, c.local), c.expected);
    }
}

TEST(CompareVersionsTest, IsAllDigits) {
    // An empty text passes here, but an empty version still fails, because ParseVersion needs at
    // least one component and returns false when it counts none.
    EXPECT_TRUE(CAutoUpdater::IsAllDigits(""));
    EXPECT_TRUE(CAutoUpdater::IsAllDigits("0123456789"));
    EXPECT_FALSE(CAutoUpdater::IsAllDigits("12a"));
    EXPECT_FALSE(CAutoUpdater::IsAllDigits(" 1"));
    EXPECT_FALSE(CAutoUpdater::IsAllDigits("1\n"));
    EXPECT_FALSE(CAutoUpdater::IsAllDigits("-1"));
}

TEST(FileVersionTest, BuiltExecutablesCarryTheirVersionNote) {
    EXPECT_EQ(CAutoUpdater::GetFileVersionString(MOSSWICK_TEST_VERSIONED_EXE), "1.0.0.0");
    EXPECT_EQ(CAutoUpdater::GetFileVersionString(MOSSWICK_TEST_PROBE_EXE), "1.0.0.1");
    EXPECT_EQ(CAutoUpdater::GetFileVersionString(MOSSWICK_TEST_UNVERSIONED_EXE), "");
}

// With no module path set, GetModulePath falls back to ProgramPath, so its last path segment must
// be the test binary's own name.
TEST(FileVersionTest, RunningExecutableIsFoundThroughProc) {
    RecordingSink sink;
    CAutoUpdater updater(sink);
    const std::string self = updater.GetModulePath();
    EXPECT_EQ(self.substr(self.rfind('/') + 1), "test_update_core");
}

// A hand-made 32-bit big-endian ELF file whose version note is reachable
// only through its section headers, in the 8-byte padding of its area.
std::string BigEndianElfWithNote(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                                 bool truncateNote) {
    // 52 zero bytes is the size of a 32-bit ELF header; the notes and section headers are appended
    // after it.
    std::string f(52, '\0');
    // Writes big-endian, most significant byte first, to match the header's declared byte order.
    auto put16 = [&](std::size_t at, unsigned v) {
        f[at] = char(v >> 8);
        f[at + 1] = char(v);
    };
    auto put32 = [&](std::size_t at, unsigned v) {
        put16(at, v >> 16);
        put16(at + 2, v & 0xFFFF);
    };
    f.replace(0, 4,
              "\x7f"
              "ELF");
    f[4] = 1;  // 32-bit
    f[5] = 2;  // big-endian
    // The ELF identification version byte.
    f[6] = 1;
    // A note of another owner first, then ours.
    std::string notes(12, '\0');
    notes += std::string("GNU\0", 4) + std::string(4, '\0');  // name padded to 8
    // The first 12 bytes of a note are its name size, descriptor size and type, each a big-endian
    // 32-bit word.
    notes.replace(0, 12, std::string("\0\0\0\4\0\0\0\0\0\0\0\3", 12));
    std::string ours(12, '\0');
    // Name size 9 covers "Mosswick" and its NUL; descriptor size 8 holds four 16-bit components.
    ours.replace(0, 12, std::string("\0\0\0\x09\0\0\0\x08\0\0\0\1", 12));
    ours += std::string("Mosswick\0", 9) + std::string(7, '\0');  // padded to 16
    for (std::uint16_t v : {a, b, c, d}) {
        ours += char(v >> 8);
        ours += char(v);
    }
    notes += ours;
    // Dropping 4 bytes cuts the last two of the four components. Notes are 20 + 36 = 56 bytes, or
    // 52 when truncated.
    if (truncateNote) notes.resize(notes.size() - 4);
    // The notes begin right after the 52-byte header.
    const std::size_t notesAt = f.size();
    f += notes;
    // The section header table follows the notes; untruncated, it starts at 52 + 56 = 108.
    const std::size_t shoff = f.size();
    // Section 0 is the all-zero null entry that ELF reserves.
    f += std::string(40, '\0');  // section 0
    std::string sh(40, '\0');
    f += sh;
    // Offsets 32, 46 and 48 of a 32-bit ELF header hold the section header table's offset, the
    // entry size and the entry count.
    put32(32, unsigned(shoff));
    put16(46, 40);
    put16(48, 2);
    // In the second header, +4 is the type, +16 the file offset, +20 the size and +32 the
    // alignment of the section.
    put32(shoff + 40 + 4, 7);  // SHT_NOTE
    put32(shoff + 40 + 16, unsigned(notesAt));
    put32(shoff + 40 + 20, unsigned(notes.size()));
    put32(shoff + 40 + 32, 8);
    return f;
}

TEST(FileVersionTest, ForeignAndDamagedFilesGiveNoVersion) {
    testing::TempDir dir;
    const std::string path = dir / "file";
    testing::WriteFile(path, BigEndianElfWithNote(2, 3, 4, 65535, false));
    // Each component is 16 bits wide, so 65535 is the largest value one can carry.
    EXPECT_EQ(CAutoUpdater::GetFileVersionString(path), "2.3.4.65535");

    struct Case {
        const char* what;
        std::string content;
    };
    std::string lyingHeader = BigEndianElfWithNote(1, 0, 0, 1, false);
    // Byte 49 is the low byte of the big-endian section count, which turns 2 into 255 entries of
    // 40 bytes each.
    lyingHeader[49] = char(0xFF);  // section count far beyond the file
    const Case cases[] = {
        {"truncated note", BigEndianElfWithNote(1, 0, 0, 1, true)},
        {"header table beyond the end", lyingHeader},
        {"text file", "1.0.0.0"},
        {"empty file", ""},
        {"ELF magic only",
         "\x7f"
         "ELF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::WriteFile(path, c.content);
        EXPECT_EQ(CAutoUpdater::GetFileVersionString(path), "");
    }
    // A directory and a missing path also give an empty version rather than an error.
    EXPECT_EQ(CAutoUpdater::GetFileVersionString(dir.Path()), "");
    EXPECT_EQ(CAutoUpdater::GetFileVersionString(dir / "absent"), "");
}

// Any 127.x.x.x address, localhost in any letter case, ::1 and the IPv4-mapped form count as
// loopback; a host that only begins with "localhost" does not.
TEST(ConnectionStateTest, LoopbackHosts) {
    struct Case {
        const char* url;
        bool loopback;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/", true},
        {"http://127.12.0.3/", true},
        {"http://localhost/", true},
        {"https://LOCALHOST:1/x", true},
        {"http://[::1]:80/", true},
        {"http://[::ffff:127.0.0.1]/", true},
        {"http://128.0.0.1/", false},
        {"https://mosswick.example.com/", false},
        {"http://localhost.example.com/", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsLoopbackHost(UrlHost(c.url)), c.loopback);
    }
    // A loopback base counts as connected.
    EXPECT_TRUE(IsInternetConnected("http://127.0.0.1/"));
}

// The executable later runs as root: it may come over plain http only
// from a server on this machine, and a redirect never weakens the scheme.
TEST(UrlPolicyTest, ExecutableSourcesAndRedirects) {
    // `base` is the configured update address, `final` is where the request ended after redirects,
    // and `install` is whether the executable may be taken from there.
    struct Case {
        const char* base;
        const char* final;
        bool install;
    };
    // An https base accepts https on any host. Plain http is accepted only when both base and
    // final are loopback. An https base never falls back to http, even on loopback. Other schemes
    // and an empty final address are refused.
    const Case cases[] = {
        {"https://mosswick.example.com/", "https://mosswick.example.com/download/Mosswick/M", true},
        {"https://mosswick.example.com/", "https://mirror.example.net/M", true},
        {"https://mosswick.example.com/", "http://mosswick.example.com/M", false},
        {"http://mosswick.example.com/", "http://mosswick.example.com/M", false},
        {"http://mosswick.example.com/", "https://mosswick.example.com/M", true},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/M", true},
        {"http://localhost/", "http://[::1]/M", true},
        {"http://127.0.0.1:8080/", "http://mosswick.example.com/M", false},
        {"https://127.0.0.1/", "http://127.0.0.1/M", false},
        {"http://127.0.0.1/", "ftp://127.0.0.1/M", false},
        {"http://127.0.0.1/", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.final);
        EXPECT_EQ(MayInstallFrom(c.base, c.final), c.install);
    }
    // The scheme is matched without regard to case; only an http base lets redirects use http as
    // well as https.
    EXPECT_STREQ(RedirectProtocolsFor("https://mosswick.example.com/"), "https");
    EXPECT_STREQ(RedirectProtocolsFor("HTTPS://mosswick.example.com/"), "https");
    EXPECT_STREQ(RedirectProtocolsFor("http://127.0.0.1/"), "http,https");
}

// Every outcome that has a message is shown with a single Ok button.
TEST(UpdateOutcomeMessageTest, EachOutcomeHasItsTextAndIcon) {
    struct Case {
        int outcome;
        const char* text;
        MessageIcon icon;
    };
    const Case cases[] = {
        {UPDATE_DONE, "Update完了! 新バージョンは次回起動時から有効になります",
         MessageIcon::Information},
        {UPDATE_OFFLINE, "インターネット接続失敗! しばらくしてからやり直してください",
         MessageIcon::Information},
        {UPDATE_OPEN_FAILED, "インターネット接続失敗! しばらくしてからやり直してください",
         MessageIcon::Information},
        {UPDATE_NO_CONFIG, "ConfigDownloadFailure!", MessageIcon::Stop},
        {UPDATE_DOWNLOAD_FAILED, "FileDownloadFailure!", MessageIcon::Stop},
        {UPDATE_NO_LOCAL_VERSION, "NoExecutableVersion!", MessageIcon::Stop},
        {UPDATE_NOT_NEWER, "既に最新バージョンです", MessageIcon::Information},
        {UPDATE_SWITCH_FAILED, "FileSwitchFailure!", MessageIcon::Stop},
        {UPDATE_NO_RELEASE_KEY,
         "新しいバージョンが公開されていますが、このプログラムには更新の署名を確かめる鍵が"
         "組み込まれていないため、自動では更新できません。新しいバージョンは配布元から入手してくだ"
         "さい",
         MessageIcon::Stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        Message m;
        ASSERT_TRUE(UpdateOutcomeMessage(c.outcome, m));
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.icon, c.icon);
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
    }
    Message none;
    // A declined update yields no message, so the dialog shows nothing further.
    EXPECT_FALSE(UpdateOutcomeMessage(UPDATE_DECLINED, none));
    // The About item's text comes from the resources table that the main dialog keeps.
    EXPECT_STREQ(LoadResourceString(resources::IDS_ABOUTBOX), "バージョン情報 Mosswick(&A)...");
}

}  // namespace
}  // namespace mosswick
