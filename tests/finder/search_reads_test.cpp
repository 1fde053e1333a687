// How the search reads: holes skipped, progress reported, a cancel honoured
// within a chunk, a bad area reported with its offset and read around, a
// vanished drive ending the search.
#include <gtest/gtest.h>

#include <atomic>

#include "fault_readers.h"
#include "file_reader.h"
#include "finder/gap_search.h"
#include "test_images.h"

namespace mosswick::finder::testing {
namespace {

constexpr std::uint64_t kFatStart = 1 * kMiB;
constexpr std::uint64_t kNtfsStart = 64 * kMiB;
constexpr std::uint64_t kImageBytes = 256 * kMiB;

// A FAT32 volume at 1 MiB and an NTFS volume at 64 MiB in a 256 MiB image,
// the rest holes.
class TwoVolumes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!MissingTools({"mkfs.fat", "mcopy", "mkfs.ntfs", "ntfscp"}).empty()) {
            skip_ = "a tool is missing";
            return;
        }
        dir_ = new TempDir;
        image_ = dir_->File("two.img");
        const std::string volume = dir_->File("volume.img");
        ok_ = MakeVolume(volume, {Fs::Fat32, 40 * kMiB, "FIRST", 2048}, log_) &&
              PlaceVolume(image_, kImageBytes, volume, kFatStart, log_) &&
              MakeVolume(volume, {Fs::Ntfs, 16 * kMiB, "Second", 131072}, log_) &&
              PlaceVolume(image_, kImageBytes, volume, kNtfsStart, log_);
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_TRUE(ok_) << log_;
    }

    static std::vector<std::uint64_t> Starts(const SearchResult& result) {
        std::vector<std::uint64_t> starts;
        for (const Candidate& c : result.candidates) starts.push_back(c.start);
        return starts;
    }

    static inline TempDir* dir_ = nullptr;
    static inline std::string image_;
    static inline bool ok_ = false;
    static inline std::string skip_, log_;
    const ByteRange gap_{kSector, kImageBytes};
};

TEST_F(TwoVolumes, HolesAreSkippedAndProgressRunsToTheEnd) {
    FileReader reader(image_);
    std::vector<std::uint64_t> done;
    SearchOptions options;
    options.onProgress = [&](std::uint64_t bytes, std::uint64_t total) {
        EXPECT_EQ(total, gap_.end - gap_.start);
        done.push_back(bytes);
    };

    const SearchResult result = SearchGap(reader, gap_, options);

    EXPECT_EQ(Starts(result), (std::vector<std::uint64_t>{kFatStart, kNtfsStart}));
    EXPECT_LT(reader.bytesRead, 32 * kMiB);  // of 256 MiB, almost all holes
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), gap_.end - gap_.start);
    EXPECT_EQ(result.bytesDone, gap_.end - gap_.start);

    // Read like a device, every byte once, the same candidates.
    FileReader dense(image_);
    dense.skipHoles = false;
    const SearchResult denseResult = SearchGap(dense, gap_);
    EXPECT_EQ(Starts(denseResult), Starts(result));
    EXPECT_GE(dense.bytesRead, gap_.end - gap_.start);
}

TEST_F(TwoVolumes, CancelStopsWithinOneChunk) {
    FileReader file(image_);
    file.skipHoles = false;
    std::atomic<bool> cancel{false};
    SearchOptions options;
    options.cancel = &cancel;
    options.onProgress = [&](std::uint64_t, std::uint64_t) { cancel = true; };

    const SearchResult result = SearchGap(file, gap_, options);

    EXPECT_EQ(result.end, SearchEnd::Cancelled);
    EXPECT_EQ(result.bytesDone, options.chunkBytes);
    EXPECT_LE(file.bytesRead, options.chunkBytes + 64 * 1024);  // one chunk, and a probe's reads

    // Inside a bad area, read in small steps, the flag is looked at before each.
    FaultyReader bad(file);
    bad.badStart = 0;
    bad.badEnd = kImageBytes;
    cancel = false;
    bad.onRead = [&] {
        if (bad.reads == 10) cancel = true;
    };
    SearchOptions cancellable;
    cancellable.cancel = &cancel;
    const SearchResult inBadArea = SearchGap(bad, gap_, cancellable);
    EXPECT_EQ(inBadArea.end, SearchEnd::Cancelled);
    EXPECT_EQ(bad.reads, 10);
}

TEST_F(TwoVolumes, BadAreaIsReportedWithItsOffsetAndReadAround) {
    FileReader file(image_);
    FaultyReader reader(file);
    // Three bad 4 KiB steps in the chunk that holds the FAT32 boot sector.
    reader.badStart = 2 * kMiB;
    reader.badEnd = 2 * kMiB + 3 * 4096;
    std::vector<ReadFailure> reported;
    SearchOptions options;
    options.onReadFailure = [&](const ReadFailure& failure) { reported.push_back(failure); };

    const SearchResult result = SearchGap(reader, gap_, options);

    EXPECT_EQ(result.end, SearchEnd::Finished);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].offset, 2 * kMiB);
    EXPECT_EQ(reported[0].length, 3 * 4096u);
    EXPECT_EQ(reported[0].error, EIO);
    ASSERT_EQ(result.readFailures.size(), 1u);
    EXPECT_EQ(result.readFailures[0].offset, 2 * kMiB);
    EXPECT_EQ(Starts(result), (std::vector<std::uint64_t>{kFatStart, kNtfsStart}));
}

TEST_F(TwoVolumes, VanishedDriveEndsTheSearchWithWhatWasFound) {
    FileReader file(image_);
    file.skipHoles = false;
    FaultyReader reader(file);
    reader.lostFrom = 48 * kMiB;

    const SearchResult result = SearchGap(reader, gap_);

    EXPECT_EQ(result.end, SearchEnd::DriveLost);
    EXPECT_EQ(result.driveLost.error, ENODEV);
    EXPECT_LE(result.driveLost.offset, 48 * kMiB);
    EXPECT_GT(result.driveLost.offset + result.driveLost.length, 48 * kMiB);
    EXPECT_EQ(result.bytesDone, result.driveLost.offset - gap_.start);
    EXPECT_EQ(Starts(result), (std::vector<std::uint64_t>{kFatStart}));
}

}  // namespace
}  // namespace mosswick::finder::testing
