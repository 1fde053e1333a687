// Crashes and power cuts during every kind of table change.
//
// mosswick-cli runs with a preloaded shim (write_shim.c) that logs each
// write and flush it makes to the image, and ends the process right after
// the k-th of them, for every k. Besides the image such a crash leaves,
// every image a power cut at that moment could leave is built from the log:
// what was flushed is on the medium, and of the writes since the last
// completed flush any subset may be. Each of those states must read, with
// sfdisk and with `mosswick-cli layout`, as the table before the change or
// the one after it, and `mosswick-cli undo` with the journal the crash left
// must bring back the image exactly as it was before the change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/cli_runner.h"
#include "tests/support/disk_test_util.h"

namespace mosswick::testing {
namespace {

constexpr int kEndedByShim = 86;  // the shim's exit status

struct ShimEvent {
    char kind = 0;  // 'W' write to the image, 'F' its flush, 'S' any other flush
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
    std::string path;
};

std::vector<ShimEvent> ReadShimLog(const std::string& path) {
    std::vector<ShimEvent> events;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        ShimEvent e;
        e.kind = line.empty() ? '?' : line[0];
        if (e.kind == 'S') e.path = line.substr(2);
        if (e.kind == 'W') {
            std::istringstream fields(line.substr(2));
            std::string hex;
            fields >> e.offset >> hex;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                e.bytes.push_back(
                    static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        events.push_back(std::move(e));
    }
    return events;
}

bool IsImageEvent(const ShimEvent& e) { return e.kind == 'W' || e.kind == 'F'; }

bool SameBytes(const std::string& a, const std::string& b) {
    return RunShell("cmp -s " + Quote(a) + " " + Quote(b)).exitCode == 0;
}

// The table as the two readers see it.
struct TableView {
    std::vector<SfdiskPartition> sfdisk;
    std::string layout;  // mosswick-cli layout --json
    bool operator==(const TableView&) const = default;
};

enum class Pick { FirstGap, LastRegion, LastPartition };

struct ChangeCase {
    const char* name;
    const char* script;         // sfdisk script of the disk
    std::vector<int> ntfs;      // sfdisk numbers of the partitions formatted NTFS
    std::vector<int> deleted;   // deleted with sfdisk afterwards, in this order
    std::uint64_t wipedSector;  // an old EBR zeroed after the deletion (0: none)
    const char* command;        // "restore" or "erase --yes"
    Pick region;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class CrashTest : public ::testing::TestWithParam<ChangeCase> {
protected:
    void SetUp() override {
        const std::string missing =
            MissingTools({"sfdisk", "mkfs.ntfs", "dd", "truncate", "cmp", "cp"});
        if (!missing.empty()) GTEST_SKIP() << "needs these tools: " << missing;
        ASSERT_FALSE(dir_.Path().empty());
    }

    std::string Path(const std::string& name) const {
        return std::filesystem::weakly_canonical(dir_.File(name)).string();
    }

    // mosswick-cli with its own journal folder, and the shim when `shim`
    // holds its settings.
    CommandResult Cli(const std::string& args, const std::string& stateHome,
                      const std::string& shim = {}) {
        std::string env = "XDG_STATE_HOME=" + Quote(stateHome) + " ";
        if (!shim.empty())
            env += "LD_PRELOAD=" + Quote(MOSSWICK_WRITE_SHIM) +
                   " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" " +
                   shim + " ";
        return RunShell(env + "timeout 60 " + Quote(MOSSWICK_CLI) + " " + args, dir_.Path());
    }

    std::string ShimSettings(const std::string& image, const std::string& log, int endAfter) {
        return "MOSSWICK_SHIM_IMAGE=" + Quote(image) + " MOSSWICK_SHIM_LOG=" + Quote(log) +
               " MOSSWICK_SHIM_END_AFTER=" + std::to_string(endAfter);
    }

    TableView Read(const std::string& image) {
        return {SfdiskRead(image), Cli("layout --json " + Quote(image), Path("unused-state")).out};
    }

    void MakeBase(const ChangeCase& c) {
        MakeImage(dir_, "base.img", 64ull << 20, c.script);
        for (const auto& p : SfdiskRead(Path("base.img")))
            for (int n : c.ntfs)
                if (p.number == n)
                    FormatAt(dir_, Path("base.img"), p.start * 512, p.size * 512, "ntfs");
        for (int n : c.deleted)
            ASSERT_TRUE(
                Shell("sfdisk -q --delete " + Quote(Path("base.img")) + " " + std::to_string(n)));
        if (c.wipedSector != 0) {
            const std::vector<std::uint8_t> zeros(512, 0);
            WriteBytes(Path("base.img"), c.wipedSector * 512, zeros.data(), zeros.size());
        }
    }

    int RegionIndex(const ChangeCase& c) {
        const CommandResult scan =
            Cli("scan --json " + Quote(Path("base.img")), Path("unused-state"));
        const auto regions = nlohmann::json::parse(scan.out)["regions"];
        const int count = static_cast<int>(regions.size());
        if (c.region == Pick::LastRegion) return count - 1;
        if (c.region == Pick::LastPartition) return count - 2;
        for (const auto& r : regions)
            if (r["free"].get<bool>()) return r["index"].get<int>();
        return -1;
    }

    // The base image with the writes of `events` whose index is in `applied`
    // laid over it, in the file `name` (rewritten in place when it exists:
    // the journal knows an image by its inode).
    std::string Apply(const std::vector<ShimEvent>& events, const std::vector<std::size_t>& applied,
                      const std::string& name) {
        const std::string image = Path(name);
        EXPECT_TRUE(Shell("cp --sparse=always " + Quote(Path("base.img")) + " " + Quote(image)));
        for (std::size_t i : applied)
            WriteBytes(image, events[i].offset, events[i].bytes.data(), events[i].bytes.size());
        return image;
    }

    TempDir dir_;
};

TEST_P(CrashTest, EveryCrashAndPowerCutLeavesTheOldTableOrTheNewOneAndCanBeUndone) {
    const ChangeCase& c = GetParam();
    MakeBase(c);
    const int region = RegionIndex(c);
    ASSERT_GE(region, 0);
    const std::string args = std::string(c.command) + " --region " + std::to_string(region);

    // The whole change, logged.
    ASSERT_TRUE(
        Shell("cp --sparse=always " + Quote(Path("base.img")) + " " + Quote(Path("new.img"))));
    const CommandResult full = Cli(args + " new.img", Path("state-full"),
                                   ShimSettings(Path("new.img"), Path("full.log"), 0));
    ASSERT_EQ(full.exitCode, 0) << full.Describe();
    const TableView before = Read(Path("base.img"));
    const TableView after = Read(Path("new.img"));
    ASSERT_NE(before, after);
    const std::vector<ShimEvent> all = ReadShimLog(Path("full.log"));
    std::vector<ShimEvent> events;
    bool journalFlushed = false, folderFlushed = false;
    for (const auto& e : all) {
        if (e.kind == 'S' && events.empty()) {
            journalFlushed |= e.path.ends_with(".json.new");  // then renamed into place
            folderFlushed |= e.path.ends_with("/mosswick");
        }
        if (IsImageEvent(e)) events.push_back(e);
    }
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(journalFlushed && folderFlushed) << "the journal was not on the medium before the "
                                                    "first write to the image";

    for (std::size_t k = 1; k <= events.size(); ++k) {
        SCOPED_TRACE("crash after image event " + std::to_string(k) + " of " +
                     std::to_string(events.size()));
        const std::string state = Path("state-" + std::to_string(k));
        ASSERT_TRUE(Shell("rm -f " + Quote(Path("crashed.img"))));
        const std::string crashed = Apply(events, {}, "crashed.img");
        const CommandResult run =
            Cli(args + " crashed.img", state, ShimSettings(crashed, Path("crash.log"), int(k)));
        ASSERT_EQ(run.exitCode, kEndedByShim) << run.Describe();

        // Flushed writes are on the medium; of the later ones any subset.
        std::vector<std::size_t> flushed, pending;
        for (std::size_t i = 0; i < k; ++i) {
            if (events[i].kind == 'F') {
                flushed.insert(flushed.end(), pending.begin(), pending.end());
                pending.clear();
            } else {
                pending.push_back(i);
            }
        }
        std::vector<std::size_t> everything = flushed;
        everything.insert(everything.end(), pending.begin(), pending.end());
        EXPECT_TRUE(SameBytes(crashed, Apply(events, everything, "model.img")))
            << "the crashed image is not what the log says was written";

        for (std::uint32_t mask = 0; mask < (1u << pending.size()); ++mask) {
            std::vector<std::size_t> applied = flushed;
            for (std::size_t j = 0; j < pending.size(); ++j)
                if (mask & (1u << j)) applied.push_back(pending[j]);
            SCOPED_TRACE("pending writes kept: mask " + std::to_string(mask));
            const std::string image = Apply(events, applied, "crashed.img");
            const TableView seen = Read(image);
            EXPECT_TRUE(seen == before || seen == after) << "sfdisk:\n"
                                                         << DumpText(seen.sfdisk) << "layout:\n"
                                                         << seen.layout << "before:\n"
                                                         << DumpText(before.sfdisk) << "after:\n"
                                                         << DumpText(after.sfdisk);

            // The undo takes back whatever part of the change is on the disk;
            // with none of it there, it has nothing to do.
            const bool untouched = SameBytes(image, Path("base.img"));
            const std::string journal = Path("journal-copy");
            ASSERT_TRUE(Shell("rm -rf " + Quote(journal) + " && cp -a " + Quote(state) + " " +
                              Quote(journal)));
            const CommandResult undo = Cli("undo crashed.img", journal);
            EXPECT_TRUE(SameBytes(image, Path("base.img"))) << undo.Describe();
            EXPECT_EQ(undo.exitCode, untouched ? 1 : 0) << undo.Describe();
        }
    }
}

// Sectors: 64 MiB disks, 8 MiB partitions. The deleted logical partitions'
// old extended boot records are zeroed, so that the restore writes new ones.
const ChangeCase kCases[] = {
    {"RestoreMakesTheExtendedPartition",
     "label: dos\nstart=2048,size=16384,type=7\nstart=18432,size=16384,type=7\n"
     "start=34816,size=16384,type=7\nstart=51200,size=40960,type=5\n"
     "start=53248,size=16384,type=7\n",
     {5},
     {4},
     51200,
     "restore",
     Pick::LastRegion},
    {"RestoreInsertsBetweenTwoLogicals",
     "label: dos\nstart=2048,size=16384,type=7\nstart=18432,size=112640,type=5\n"
     "start=20480,size=16384,type=7\nstart=38912,size=16384,type=7\n"
     "start=57344,size=16384,type=7\n",
     {6},
     {6},
     36864,
     "restore",
     Pick::FirstGap},
    {"RestoreShiftsPrimaries",
     "label: dos\nstart=2048,size=16384,type=7\nstart=18432,size=16384,type=7\n"
     "start=34816,size=16384,type=7\n",
     {2},
     {2},
     0,
     "restore",
     Pick::FirstGap},
    {"EraseOfALogical",
     "label: dos\nstart=2048,size=16384,type=7\nstart=18432,size=112640,type=5\n"
     "start=20480,size=16384,type=7\nstart=38912,size=16384,type=7\n",
     {5, 6},
     {},
     0,
     "erase --yes",
     Pick::LastPartition},
    {"EraseOfAPrimary",
     "label: dos\nstart=2048,size=16384,type=7\nstart=18432,size=16384,type=7\n",
     {1, 2},
     {},
     0,
     "erase --yes",
     Pick::LastPartition},
};

INSTANTIATE_TEST_SUITE_P(Changes, CrashTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mosswick::testing
