// How the search reads: holes skipped, progress reported, a cancel honoured
// within a chunk, a bad area reported with its offset and read around, a
// vanished drive ending the search.
#include <gtest/gtest.h>

#include <atomic>

#include "fault_readers.h"
#include "file_reader.h"
#include "finder/backup_lookup.h"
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
    // Read in turn with the checking, and read ahead of it: either way the
    // search ends after the chunk it was checking, having read no more than
    // the chunks queued ahead of it.
    for (const std::size_t readAhead : {std::size_t{0}, kDefaultReadAhead}) {
        SCOPED_TRACE(readAhead);
        FileReader file(image_);
        file.skipHoles = false;
        std::atomic<bool> cancel{false};
        SearchOptions options;
        options.readAhead = readAhead;
        options.cancel = &cancel;
        options.onProgress = [&](std::uint64_t, std::uint64_t) { cancel = true; };

        const SearchResult result = SearchGap(file, gap_, options);

        EXPECT_EQ(result.end, SearchEnd::Cancelled);
        EXPECT_EQ(result.bytesDone, options.chunkBytes);
        // One chunk and those read ahead, and a probe's reads.
        EXPECT_LE(file.bytesRead, (1 + readAhead) * options.chunkBytes + 64 * 1024);
    }

    FileReader file(image_);
    file.skipHoles = false;
    std::atomic<bool> cancel{false};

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

// One bad sector hides only itself: a failed chunk is read again in steps
// and a failed step sector by sector at the drive's sector size, so the
// failure is told to the sector, a volume right behind it is found, and a
// FAT32 whose first sector cannot be read is found through its backup 6
// sectors on (the search, and the look-up of a backup for that place).
TEST_F(TwoVolumes, OneBadSectorHidesOnlyItself) {
    struct Case {
        const char* name;
        std::uint64_t bad;  // the first bad byte
        std::uint32_t sectorSize;
        FoundBy fat32FoundBy;
    };
    const Case cases[] = {
        {"252 KiB before the FAT32", kFatStart - 252 * 1024, 512, FoundBy::BootSector},
        {"the FAT32's first sector", kFatStart, 512, FoundBy::Backup},
        {"a 4096-byte sector before the FAT32", kFatStart - 256 * 1024, 4096, FoundBy::BootSector},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileReader file(image_);
        file.skipHoles = false;  // read as a device: every sector
        FaultyReader reader(file);
        reader.badStart = c.bad;
        reader.badEnd = c.bad + 512;
        SearchOptions options;
        options.sectorSize = c.sectorSize;
        const ByteRange gap{c.sectorSize, kImageBytes};  // on the drive's sectors

        const SearchResult result = SearchGap(reader, gap, options);

        EXPECT_EQ(result.end, SearchEnd::Finished);
        ASSERT_EQ(result.readFailures.size(), 1u);
        EXPECT_EQ(result.readFailures[0].offset, c.bad / c.sectorSize * c.sectorSize);
        EXPECT_EQ(result.readFailures[0].length, c.sectorSize);
        EXPECT_EQ(result.readFailures[0].error, EIO);
        EXPECT_EQ(Starts(result), (std::vector<std::uint64_t>{kFatStart, kNtfsStart}));
        ASSERT_FALSE(result.candidates.empty());
        EXPECT_EQ(result.candidates[0].foundBy, c.fat32FoundBy);
        // A bad area costs a few more reads, not one per 512 bytes of its chunk.
        EXPECT_LT(reader.reads, 400);

        if (c.fat32FoundBy == FoundBy::Backup) {
            const BackupLookup lookup = FindByBackup(reader, gap, kFatStart);
            ASSERT_TRUE(lookup.volume.has_value());
            EXPECT_EQ(lookup.volume->start, kFatStart);
            EXPECT_EQ(lookup.volume->foundAt, kFatStart + 6 * kSector);
        }
    }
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

// The look-up for a restore at a named place reads on like the search; it
// ends at the gap's end when no backup points back at the place, on a
// cancel, and when the drive goes.
TEST_F(TwoVolumes, BackupLookupEndsAtTheGapsEndOnCancelAndWhenTheDriveGoes) {
    const std::uint64_t place = kFatStart + kSector;  // FAT32's backup points at kFatStart
    FileReader file(image_);
    std::uint64_t lastDone = 0, lastTotal = 0;
    BackupLookupOptions options;
    options.onProgress = [&](std::uint64_t done, std::uint64_t total) {
        lastDone = done;
        lastTotal = total;
    };
    const BackupLookup nothing = FindByBackup(file, gap_, place, options);
    EXPECT_FALSE(nothing.volume.has_value());
    EXPECT_FALSE(nothing.cancelled);
    EXPECT_EQ(lastTotal, gap_.end - place);
    EXPECT_EQ(lastDone, lastTotal);

    std::atomic<bool> cancel{false};
    BackupLookupOptions cancelling;
    cancelling.cancel = &cancel;
    cancelling.onProgress = [&](std::uint64_t, std::uint64_t) { cancel = true; };
    const BackupLookup cancelled = FindByBackup(file, gap_, place, cancelling);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.volume.has_value());

    file.skipHoles = false;
    FaultyReader lost(file);
    lost.lostFrom = 48 * kMiB;
    const BackupLookup gone = FindByBackup(lost, gap_, place);
    ASSERT_TRUE(gone.driveLost.has_value());
    EXPECT_EQ(gone.driveLost->error, ENODEV);
    EXPECT_FALSE(gone.volume.has_value());
}

}  // namespace
}  // namespace mosswick::finder::testing
