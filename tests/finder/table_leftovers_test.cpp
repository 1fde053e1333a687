// Leftovers of the partition table as evidence: an XP-style disk (first
// partition at 63, logical partitions 63 sectors behind their EBR) with its
// partitions deleted, and the rules an EBR sector must meet.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "disk/boot_records.h"
#include "fault_readers.h"
#include "file_reader.h"
#include "finder/ebr_leftover.h"
#include "finder/gap_search.h"
#include "finder/place_verifier.h"
#include "test_images.h"

namespace mosswick::finder::testing {
namespace {

// One cylinder of the 255-head, 63-sector geometry is 16065 sectors. Every partition boundary
// below is a whole number of cylinders, with the data starting one 63-sector track in.
constexpr std::uint64_t kCylinder = 255 * 63;
constexpr std::uint64_t kExtendedStart = 5 * kCylinder;  // 80325
constexpr std::uint64_t kLogicalSpan = 3 * kCylinder;    // EBR track + partition
// Each logical partition is its span minus the EBR's track: 48195 - 63 = 48132 sectors, the size
// sfdisk is expected to print.
constexpr std::uint64_t kLogicalSectors = kLogicalSpan - 63;
// 80325 + 3 * 48195 = 224910 sectors, so the extended partition reaches the end of the disk.
constexpr std::uint64_t kDiskSectors = kExtendedStart + 3 * kLogicalSpan;

struct Logical {
    VolumeRecipe recipe;
    const char* fileSystem;
    std::uint8_t type;
    // Sector of the EBR for the logical at `index`, counted from the disk start. It uses no field
    // of its element, so callers pass the element's own index. For example, Ebr(1) = 80325 + 48195
    // = 128520.
    std::uint64_t Ebr(int index) const { return kExtendedStart + index * kLogicalSpan; }
};

// Three logical partitions; the ext4 volume is shorter than its partition,
// the others fill theirs.
const Logical kLogicals[] = {
    {{Fs::Ntfs, kLogicalSectors* kSector, "XpData", 63}, "NTFS", 0x07},
    {{Fs::Ext4Blocks4k, 23 * kMiB, "linux", 0}, "ext4", 0x83},
    {{Fs::Exfat, kLogicalSectors* kSector, "XpExfat", 0}, "exFAT", 0x07},
};

class XpDisk : public ::testing::Test {
protected:
    // The image is built once for the whole suite and shared through the static fields below. A
    // missing tool sets skip_ and a failed build leaves ok_ false; SetUp turns either one into a
    // skip or a failure for every test.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        image_ = dir_->File("xp.img");
        std::string log;
        const std::string volume = dir_->File("volume.img");
        const std::uint64_t imageBytes = kDiskSectors * kSector;
        // The list covers the volume makers used here plus sfdisk and minfo, which the tests run
        // directly.
        if (!MissingTools({"mkfs.fat", "mcopy", "mkfs.ntfs", "ntfscp", "mkfs.exfat", "mkfs.ext4",
                           "minfo", "sfdisk"})
                 .empty()) {
            skip_ = "a tool is missing";
            return;
        }
        // FAT32 fills sectors 63 to 80324, ending right where the first EBR sits, and records 63
        // hidden sectors.
        ok_ = MakeVolume(volume, {Fs::Fat32, (kExtendedStart - 63) * kSector, "XPFAT", 63}, log) &&
              PlaceVolume(image_, imageBytes, volume, 63 * kSector, log);
        // The same scratch volume file is reused for each logical, and `log` is overwritten by
        // every call. Because the && chain stops at the first failure, the log holds the failed
        // step's command and output.
        for (int i = 0; ok_ && i < 3; ++i)
            ok_ =
                MakeVolume(volume, kLogicals[i].recipe, log) &&
                PlaceVolume(image_, imageBytes, volume, (kLogicals[i].Ebr(i) + 63) * kSector, log);
        if (!ok_) {
            log_ = log;
            return;
        }
        // The table sectors are written last because WriteBytes opens the image without creating
        // it. The image only exists once PlaceVolume has grown it.
        const auto ext = static_cast<std::uint32_t>(kExtendedStart);
        // The MBR gets a 0x0C FAT32 entry from sector 63 with 80262 sectors, and a 0x0F extended
        // entry from 80325 with 144585 sectors.
        WriteTableSector(
            image_, 0,
            {{0x0C, 63, ext - 63}, {0x0F, ext, static_cast<std::uint32_t>(kDiskSectors) - ext}});
        for (int i = 0; i < 3; ++i) {
            // Entry 0 of each EBR counts from that EBR, so start 63 lands on the volume placed at
            // Ebr(i) + 63.
            std::vector<TableEntry> entries{
                {kLogicals[i].type, 63, static_cast<std::uint32_t>(kLogicalSectors)}};
            // For i = 0 the link points 48195 sectors into the extended partition, which is the
            // EBR at 128520. The third EBR gets no link, which ends the chain.
            if (i < 2)  // the link counts from the extended partition's start
                entries.push_back(
                    {0x05, static_cast<std::uint32_t>(kLogicals[i + 1].Ebr(i + 1) - kExtendedStart),
                     static_cast<std::uint32_t>(kLogicalSpan)});
            WriteTableSector(image_, kLogicals[i].Ebr(i) * kSector, entries);
        }
    }
    static void TearDownTestSuite() { delete dir_; }

    // The skip check comes first, so a missing tool is reported as a skip rather than as the
    // failed build it also leaves behind.
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_TRUE(ok_) << log_;
    }

    // Byte offset of logical i's volume, one track behind its EBR; for i = 0 that is 80388 * 512.
    static std::uint64_t VolumeStart(int i) { return (kLogicals[i].Ebr(i) + 63) * kSector; }

    static inline TempDir* dir_ = nullptr;
    static inline std::string image_;
    static inline bool ok_ = false;
    static inline std::string skip_;
    static inline std::string log_;
};

TEST_F(XpDisk, SfdiskReadsTheLayoutTheTestMeant) {
    // Only the start= lines of sfdisk's dump are kept, so the check covers positions, sizes and
    // types alone.
    const CommandResult dump = testing::RunShell("sfdisk -d " + Quote(image_) + " | grep start=");
    ASSERT_EQ(dump.exitCode, 0) << dump.Describe();
    // The logical starts are each EBR plus 63: 80325 + 63, 128520 + 63 and 176715 + 63. The
    // extended size of 144585 is three spans of 48195.
    for (const std::string expected : {"start=          63, size=       80262, type=c",
                                       "start=       80325, size=      144585, type=f",
                                       "start=       80388, size=       48132, type=7",
                                       "start=      128583, size=       48132, type=83",
                                       "start=      176778, size=       48132, type=7"})
        EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << "\n" << dump.out;
}

TEST_F(XpDisk, DeletedExtendedPartitionGivesEveryLogicalWithItsPartitionLength) {
    FileReader file(image_);
    PatchedReader reader(file);
    // Bytes 446 + 16 hold the MBR's second entry. Zeroing it removes the only record of where the
    // extended partition lies, leaving the EBRs inside it as the evidence.
    reader.Patch(446 + 16, std::vector<std::uint8_t>(16, 0));  // the MBR's extended entry
    // The gap is the whole former extended partition, from its first EBR to the disk's end.
    const ByteRange gap{kExtendedStart * kSector, kDiskSectors * kSector};

    const SearchResult result = SearchGap(reader, gap);

    ASSERT_EQ(result.candidates.size(), 3u) << Describe(result.candidates);
    for (int i = 0; i < 3; ++i) {
        const Candidate& found = result.candidates[static_cast<std::size_t>(i)];
        EXPECT_EQ(found.start, VolumeStart(i)) << i;
        EXPECT_EQ(found.fileSystem, kLogicals[i].fileSystem);
        EXPECT_EQ(found.label, kLogicals[i].recipe.label);
        // The length comes from each EBR's entry (48132 sectors), even for the ext4 volume whose
        // own size in volumeLength is only 23 MiB.
        EXPECT_EQ(found.length, kLogicalSectors * kSector) << i;
        EXPECT_EQ(found.volumeLength, kLogicals[i].recipe.bytes) << i;
        EXPECT_EQ(found.lengthFrom, LengthFrom::Ebr) << i;
        EXPECT_EQ(found.ebrOffset, kLogicals[i].Ebr(i) * kSector) << i;
        EXPECT_EQ(found.foundBy, FoundBy::BootSector);
        EXPECT_TRUE(found.fits);
    }
}

TEST_F(XpDisk, DeletedFirstPartitionIsFoundOneTrackIntoTheGap) {
    FileReader file(image_);
    PatchedReader reader(file);
    // Byte 446 begins the FAT32 partition's entry, the first in the MBR.
    reader.Patch(446, std::vector<std::uint8_t>(16, 0));
    const ByteRange gap{0, kExtendedStart * kSector};

    // mkfs.fat rounds the volume down to whole tracks: the partition is
    // longer than the file system, and with the MBR entry gone nothing says
    // by how much. The length is the volume's own, as mtools reads it.
    const CommandResult minfo =
        testing::RunShell("minfo -i " + Quote(image_ + "@@" + std::to_string(63 * kSector)) +
                          " :: | sed -n 's/^big size: \\([0-9]*\\) sectors$/\\1/p'");
    // minfo reads the FAT32 boot sector at byte 63 * 512, and sed keeps just the number on its
    // "big size" line.
    ASSERT_EQ(minfo.exitCode, 0) << minfo.Describe();
    const std::uint64_t recordedSectors = std::stoull(minfo.out);
    // A count below 80262 sectors shows the partition is longer than the volume, so the length
    // expected below can only come from the file system.
    EXPECT_LT(recordedSectors, kExtendedStart - 63);

    // VerifyPlace tests a single start, one track into the gap.
    const PlaceVerdict verdict = VerifyPlace(reader, gap, 63 * kSector);
    ASSERT_TRUE(verdict.volume.has_value());
    EXPECT_EQ(verdict.volume->fileSystem, "FAT32");
    EXPECT_EQ(verdict.volume->hiddenSectors, 63u);
    EXPECT_EQ(verdict.volume->length, recordedSectors * kSector);
    EXPECT_EQ(verdict.volume->lengthFrom, LengthFrom::FileSystem);

    const SearchResult result = SearchGap(reader, gap);
    ASSERT_EQ(result.candidates.size(), 1u) << Describe(result.candidates);
    EXPECT_EQ(result.candidates[0].start, 63 * kSector);
    EXPECT_EQ(result.candidates[0].label, "XPFAT");
    EXPECT_TRUE(result.candidates[0].fits);
}

// A deleted logical partition leaves the gap from its EBR to the next EBR;
// the restore's window one track on finds it, with the EBR's length.
TEST_F(XpDisk, EachDeletedLogicalIsFoundOneTrackBehindItsEbr) {
    // No patch is needed here: the tables stay intact and each gap is handed in directly.
    FileReader reader(image_);
    for (int i = 0; i < 3; ++i) {
        // Each gap runs from one EBR to the next, or to the disk's end for the last, one span of
        // 48195 sectors.
        const ByteRange gap{kLogicals[i].Ebr(i) * kSector,
                            (kLogicals[i].Ebr(i) + kLogicalSpan) * kSector};

        const PlaceVerdict verdict = VerifyPlace(reader, gap, gap.start + 63 * kSector);
        ASSERT_TRUE(verdict.volume.has_value()) << i;
        EXPECT_EQ(verdict.volume->fileSystem, kLogicals[i].fileSystem);
        EXPECT_EQ(verdict.volume->length, kLogicalSectors * kSector) << i;
        EXPECT_EQ(verdict.volume->lengthFrom, LengthFrom::Ebr) << i;
        EXPECT_TRUE(verdict.volume->fits) << i;
        // The gap's own start holds the EBR, not a boot sector, so no volume is found there.
        EXPECT_FALSE(VerifyPlace(reader, gap, gap.start).volume) << i;

        const SearchResult result = SearchGap(reader, gap);
        ASSERT_EQ(result.candidates.size(), 1u) << i << Describe(result.candidates);
        EXPECT_EQ(result.candidates[0].start, VolumeStart(i));
        EXPECT_EQ(result.candidates[0].length, kLogicalSectors * kSector);
    }
}

// ---------------------------------------------------------------- EBR rules

std::vector<std::byte> EbrBytes(const std::function<void(MbrSector&)>& change) {
    // The base sector is a valid EBR: one entry of type 0x07 starting 63 sectors after the EBR
    // with 1000 sectors, plus the boot signature, with all else zero. Each case changes one thing.
    MbrSector sector{};
    sector.entries[0].type = 0x07;
    sector.entries[0].startSector.set(63);
    sector.entries[0].sectorCount.set(1000);
    sector.signature.set(kBootSignature);
    change(sector);
    // The sector is returned as raw bytes, the form ReadEbrLeftover takes.
    std::vector<std::byte> bytes(sizeof sector);
    std::memcpy(bytes.data(), &sector, sizeof sector);
    return bytes;
}

struct EbrCase {
    const char* name;
    std::function<void(MbrSector&)> change;
    bool accepted;
};

TEST(EbrLeftovers, WhatAnEbrSectorMustLookLike) {
    // The accepted cases keep the signature, entry 0 as a non-container with a non-zero start and
    // length, any second entry as a 0x05 link, entries 2 and 3 empty, and a boot flag of 0 or
    // 0x80.
    const EbrCase cases[] = {
        {"plain", [](MbrSector&) {}, true},
        {"with a link",
         [](MbrSector& s) {
             s.entries[1].type = 0x05;
             s.entries[1].startSector.set(5000);
             s.entries[1].sectorCount.set(2000);
         },
         true},
        {"active", [](MbrSector& s) { s.entries[0].bootIndicator = 0x80; }, true},
        {"no signature", [](MbrSector& s) { s.signature.set(0); }, false},
        {"empty entry 0", [](MbrSector& s) { s.entries[0] = {}; }, false},
        {"entry 0 a container", [](MbrSector& s) { s.entries[0].type = 0x0F; }, false},
        {"entry 0 at the EBR", [](MbrSector& s) { s.entries[0].startSector.set(0); }, false},
        {"entry 0 of no length", [](MbrSector& s) { s.entries[0].sectorCount.set(0); }, false},
        {"bad boot flag", [](MbrSector& s) { s.entries[0].bootIndicator = 0x12; }, false},
        {"link of a data type",
         [](MbrSector& s) {
             s.entries[1].type = 0x07;
             s.entries[1].startSector.set(5000);
             s.entries[1].sectorCount.set(2000);
         },
         false},
        {"a third entry", [](MbrSector& s) { s.entries[2].type = 0x07; }, false},
        {"a fourth entry", [](MbrSector& s) { s.entries[3].sectorCount.set(1); }, false},
    };
    for (const EbrCase& c : cases) {
        // The sector is read as if it were found 1 MiB into the disk, with 512-byte sectors.
        const auto ebr = ReadEbrLeftover(EbrBytes(c.change), 1 * kMiB, 512);
        EXPECT_EQ(ebr.has_value(), c.accepted) << c.name;
        if (ebr) {
            EXPECT_EQ(ebr->offset, 1 * kMiB) << c.name;
            // Entry starts count from the EBR's offset: 1048576 + 63 * 512 = 1080832.
            EXPECT_EQ(ebr->partitionStart, 1 * kMiB + 63 * 512) << c.name;
            EXPECT_EQ(ebr->partitionLength, 1000u * 512) << c.name;
        }
    }
    // On a drive of 4096-byte sectors the entries count in those.
    const auto ebr = ReadEbrLeftover(EbrBytes([](MbrSector&) {}), 1 * kMiB, 4096);
    // With 4096-byte sectors the start becomes 1048576 + 258048 = 1306624, and the length 4096000
    // bytes.
    ASSERT_TRUE(ebr.has_value());
    EXPECT_EQ(ebr->partitionStart, 1 * kMiB + 63 * 4096);
    EXPECT_EQ(ebr->partitionLength, 1000u * 4096);
}

TEST(EbrLeftovers, LengthIsTakenOnlyWhenItHoldsTheVolumeAndKeepsItInTheGap) {
    // An EBR at byte 0 whose partition starts at byte 32256 (sector 63) and runs 10 MiB.
    const EbrLeftover ebr{0, 63 * 512, 10 * kMiB};
    const ByteRange gap{0, 20 * kMiB};
    Candidate volume;
    volume.start = 63 * 512;
    volume.volumeLength = volume.length = 8 * kMiB;

    Candidate taken = volume;
    // The 8 MiB volume fits in the 10 MiB partition, and the partition ends inside the 20 MiB gap,
    // so the partition's length is taken.
    EXPECT_TRUE(ApplyEbrLeftover(taken, ebr, gap));
    EXPECT_EQ(taken.length, 10 * kMiB);
    EXPECT_EQ(taken.lengthFrom, LengthFrom::Ebr);

    Candidate longer = volume;
    longer.volumeLength = longer.length = 12 * kMiB;  // the EBR is not this volume's
    // A rejected EBR leaves the candidate's length as it was.
    EXPECT_FALSE(ApplyEbrLeftover(longer, ebr, gap));
    EXPECT_EQ(longer.length, 12 * kMiB);

    Candidate elsewhere = volume;
    // A volume starting at byte 1 MiB is not the EBR's partition, whatever its length.
    elsewhere.start = 2048 * 512;
    EXPECT_FALSE(ApplyEbrLeftover(elsewhere, ebr, gap));

    Candidate narrowGap = volume;  // the partition would now overlap what follows
    // 32256 + 10 MiB passes the 9 MiB gap's end, so the volume keeps its 8 MiB length.
    EXPECT_FALSE(ApplyEbrLeftover(narrowGap, ebr, {0, 9 * kMiB}));
    EXPECT_EQ(narrowGap.length, 8 * kMiB);
}

}  // namespace
}  // namespace mosswick::finder::testing
