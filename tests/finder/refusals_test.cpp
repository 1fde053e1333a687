// A boot sector or superblock that fails a check is not offered as a volume
// start, and the check it failed is named; an unreadable place is not held
// against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "fault_readers.h"
#include "file_reader.h"
#include "finder/gap_search.h"
#include "finder/place_verifier.h"
#include "test_images.h"

namespace mosswick::finder::testing {
namespace {

// One volume of each kind, made once for all rows.
const OneVolume* VolumeOf(Fs fs, std::string& why) {
    // Built volumes are cached per kind for the whole run; a null entry means not built yet or a
    // build that failed, so the next call tries again.
    static std::map<Fs, std::unique_ptr<OneVolume>> made;
    // Only these five kinds can be asked for; recipes.at throws std::out_of_range for any other.
    static const std::map<Fs, VolumeRecipe> recipes{
        {Fs::Fat32, {Fs::Fat32, 40 * kMiB, "DAMAGED", 2048}},
        {Fs::Ntfs, {Fs::Ntfs, 16 * kMiB, "Damaged", 2048}},
        {Fs::Exfat, {Fs::Exfat, 16 * kMiB, "Damaged", 0}},
        {Fs::Ext4Blocks4k, {Fs::Ext4Blocks4k, 40 * kMiB, "damaged", 0}},
        {Fs::Swap, {Fs::Swap, 20 * kMiB, "damaged", 0}},
    };
    // operator[] inserts a null entry the first time a kind is asked for.
    auto& disk = made[fs];
    if (!disk) {
        auto fresh = std::make_unique<OneVolume>();
        // The volume is built into a fresh object and moved in only on success, so a failed build
        // leaves no half-made volume in the cache and why holds the reason.
        if (!Build(*fresh, recipes.at(fs), 2048, 2048, why)) return nullptr;
        disk = std::move(fresh);
    }
    // The map owns the volume for the rest of the program; every row shares one image, which is
    // why the tests damage it only through PatchedReader and never write to the file.
    return disk.get();
}

// Declares `disk`, the volume of `fs`; skips the test when a tool that makes
// it is missing, and fails it when making it fails.
#define ONE_VOLUME_OR_RETURN(disk, fs)                                   \
    std::string disk##Why;                                               \
    const OneVolume* disk = VolumeOf(fs, disk##Why);                     \
    if (disk == nullptr) {                                               \
        if (disk##Why.starts_with("missing")) GTEST_SKIP() << disk##Why; \
        FAIL() << disk##Why;                                             \
    }

// Reads size bytes as a little-endian number, walking from the last byte down and shifting each
// one in: the bytes {0x00, 0x02} give 0x0200, which is 512. size must be at most 8 to fit, and a
// size of 0 gives 0.
std::uint64_t LeAt(const std::string& image, std::uint64_t offset, std::size_t size) {
    const std::vector<std::uint8_t> bytes = ReadBytes(image, offset, size);
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// Bytes into the volume of the structures the rows damage.
using Place = std::function<std::uint64_t(const std::string& image, std::uint64_t start)>;
// A place that does not depend on the image: the same byte offset into every volume.
Place At(std::uint64_t offset) {
    return [offset](const std::string&, std::uint64_t) { return offset; };
}
// The 16-bit count at byte 14 of the FAT boot sector is taken as sectors of 512 bytes, so a count
// of 32 puts the first FAT 16384 bytes in.
const Place kFat32FirstFat = [](const std::string& image, std::uint64_t start) {
    return LeAt(image, start + 14, 2) * 512;
};
// Bytes per cluster: the 16-bit sector size at byte 11 times the byte at 13, for example 512 times
// 8, which is 4096.
std::uint64_t NtfsCluster(const std::string& image, std::uint64_t start) {
    return LeAt(image, start + 11, 2) * LeAt(image, start + 13, 1);
}
// The MFT's cluster number at byte 48 and its mirror's at byte 56 are each turned into a byte
// offset by multiplying by the cluster size.
const Place kNtfsMft = [](const std::string& image, std::uint64_t start) {
    return LeAt(image, start + 48, 8) * NtfsCluster(image, start);
};
const Place kNtfsMirror = [](const std::string& image, std::uint64_t start) {
    return LeAt(image, start + 56, 8) * NtfsCluster(image, start);
};
// The exFAT FAT offset at byte 80 is a sector count, taken here as 512-byte sectors, matching how
// the exFAT boot checksum row places its target.
const Place kExfatFat = [](const std::string& image, std::uint64_t start) {
    return LeAt(image, start + 80, 4) * 512;
};

// One damage row: the place is worked out from the undamaged image at test time, bytes are written
// there through PatchedReader, and the refusal must name failedCheck among the checks of the
// finding for fileSystem.
struct Damage {
    const char* name;
    Fs fs;
    const char* fileSystem;
    Place place;
    std::vector<std::uint8_t> bytes;
    const char* failedCheck;
    friend void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }
};

class Refused : public ::testing::TestWithParam<Damage> {};

TEST_P(Refused, NotOfferedAndTheFailedCheckIsNamed) {
    const Damage& damage = GetParam();
    ONE_VOLUME_OR_RETURN(disk, damage.fs);
    FileReader file(disk->image);
    // The volume must verify before the patch, so a refusal after it can only come from the
    // damage.
    ASSERT_TRUE(VerifyPlace(file, disk->gap, disk->start).volume) << "sound before the damage";
    PatchedReader reader(file);
    // The place is read from the file on disk, which still holds the undamaged values, so a row
    // that damages its own pointer still finds its target.
    reader.Patch(disk->start + damage.place(disk->image, disk->start), damage.bytes);

    const PlaceVerdict verdict = VerifyPlace(reader, disk->gap, disk->start);

    EXPECT_FALSE(verdict.volume.has_value());
    // A finding is searched for by file system name, because other probers may also leave findings
    // for the same sector.
    const auto refused =
        std::find_if(verdict.findings.begin(), verdict.findings.end(),
                     [&](const Candidate& c) { return c.fileSystem == damage.fileSystem; });
    ASSERT_NE(refused, verdict.findings.end());
    EXPECT_EQ(refused->start, disk->start);
    // The named check must exist and have failed.
    const auto check = std::find_if(refused->checks.begin(), refused->checks.end(),
                                    [&](const Check& c) { return c.name == damage.failedCheck; });
    ASSERT_NE(check, refused->checks.end());
    EXPECT_EQ(check->state, CheckState::Failed);
    // FirstFailure only has to be non-null: another check may fail before the named one.
    EXPECT_NE(refused->FirstFailure(), nullptr);

    // The search does not offer it by that sector either; an intact backup
    // may still give the volume, as a backup.
    for (const Candidate& c : SearchGap(reader, disk->gap).candidates)
        EXPECT_FALSE(c.start == disk->start && c.foundBy == FoundBy::BootSector) << c.fileSystem;
}

// Row values are little-endian bytes: {0xE8, 0x03} at byte 11 makes a sector size of 1000, and the
// 1 at byte 6 of the MFT cluster field makes it 2^48 clusters, far past the volume.
INSTANTIATE_TEST_SUITE_P(
    Finder, Refused,
    ::testing::Values(
        Damage{"Fat32SectorSize", Fs::Fat32, "FAT32", At(11), {0xE8, 0x03}, "sector size"},
        Damage{"Fat32ClusterSize", Fs::Fat32, "FAT32", At(13), {3}, "cluster size"},
        Damage{"Fat32FatCount", Fs::Fat32, "FAT32", At(16), {3}, "FAT count"},
        Damage{"Fat32NoTotal", Fs::Fat32, "FAT32", At(32), {0, 0, 0, 0}, "total sectors"},
        Damage{"Fat32FatTooSmall", Fs::Fat32, "FAT32", At(36), {8, 0, 0, 0}, "FAT size"},
        Damage{"Fat32RootCluster", Fs::Fat32, "FAT32", At(44), {0, 0, 0, 0}, "root cluster"},
        Damage{"Fat32FirstFat", Fs::Fat32, "FAT32", kFat32FirstFat, {0, 0, 0, 0}, "first FAT"},
        Damage{"NtfsSignature", Fs::Ntfs, "NTFS", At(510), {0, 0}, "boot signature"},
        Damage{"NtfsSectorSize", Fs::Ntfs, "NTFS", At(11), {0xE8, 0x03}, "sector size"},
        Damage{"NtfsClusterSize", Fs::Ntfs, "NTFS", At(13), {3}, "cluster size"},
        Damage{
            "NtfsNoSectors", Fs::Ntfs, "NTFS", At(40), {0, 0, 0, 0, 0, 0, 0, 0}, "total sectors"},
        Damage{"NtfsMftOutside",
               Fs::Ntfs,
               "NTFS",
               At(48),
               {0, 0, 0, 0, 0, 0, 1, 0},
               "MFT inside volume"},
        Damage{"NtfsMftRecord", Fs::Ntfs, "NTFS", kNtfsMft, {0, 0, 0, 0}, "MFT record"},
        Damage{
            "NtfsMirrorRecord", Fs::Ntfs, "NTFS", kNtfsMirror, {0, 0, 0, 0}, "MFT mirror record"},
        Damage{"ExfatChecksum", Fs::Exfat, "exFAT", At(11 * 512), {0x5A}, "boot checksum"},
        Damage{"ExfatFatCount", Fs::Exfat, "exFAT", At(110), {3}, "FAT count"},
        Damage{"ExfatMustBeZero", Fs::Exfat, "exFAT", At(20), {1}, "must-be-zero bytes"},
        Damage{"ExfatFirstFat", Fs::Exfat, "exFAT", kExfatFat, {0, 0, 0, 0}, "first FAT"},
        Damage{"ExtBlockSize", Fs::Ext4Blocks4k, "ext4", At(1024 + 24), {9}, "block size"},
        Damage{
            "ExtFirstDataBlock", Fs::Ext4Blocks4k, "ext4", At(1024 + 20), {1}, "first data block"},
        Damage{"ExtBlocksPerGroup",
               Fs::Ext4Blocks4k,
               "ext4",
               At(1024 + 32),
               {0, 0, 0, 0},
               "blocks per group"},
        Damage{"ExtInodeCount", Fs::Ext4Blocks4k, "ext4", At(1024), {1, 0, 0, 0}, "inode count"},
        Damage{"SwapVersion", Fs::Swap, "swap", At(1024), {2, 0, 0, 0}, "swap version"},
        Damage{"SwapTooFewPages", Fs::Swap, "swap", At(1028), {8, 0, 0, 0}, "page count"},
        Damage{"SwapBadPages", Fs::Swap, "swap", At(1032), {0xFF, 0xFF, 0, 0}, "bad pages"}),
    [](const ::testing::TestParamInfo<Damage>& row) { return std::string(row.param.name); });

// An MFT that cannot be read does not refuse the volume: the check is left
// open and the other checks decide.
TEST(Refusals, UnreadableMftLeavesItsCheckOpen) {
    ONE_VOLUME_OR_RETURN(disk, Fs::Ntfs);
    FileReader file(disk->image);
    // Reads of the MFT record's first 512 bytes fail, from badStart up to badEnd, while every
    // other byte reads normally.
    FaultyReader reader(file);
    reader.badStart = disk->start + kNtfsMft(disk->image, disk->start);
    reader.badEnd = reader.badStart + 512;

    const PlaceVerdict verdict = VerifyPlace(reader, disk->gap, disk->start);

    ASSERT_TRUE(verdict.volume.has_value());
    const auto& checks = verdict.volume->checks;
    const auto mft = std::find_if(checks.begin(), checks.end(),
                                  [](const Check& c) { return c.name == "MFT record"; });
    ASSERT_NE(mft, checks.end());
    // A check that could not be read stays NotChecked rather than Failed, and the volume is still
    // accepted on its other checks.
    EXPECT_EQ(mft->state, CheckState::NotChecked);
}

// "FAT32" at byte 82 of an NTFS boot sector does not make it FAT32: the FAT32
// prober looks, and its checks refuse.
TEST(Refusals, NtfsSectorThatAlsoReadsFat32IsNtfs) {
    ONE_VOLUME_OR_RETURN(disk, Fs::Ntfs);
    FileReader file(disk->image);
    PatchedReader reader(file);
    reader.Patch(disk->start + 82, {'F', 'A', 'T', '3', '2'});

    const PlaceVerdict verdict = VerifyPlace(reader, disk->gap, disk->start);

    ASSERT_TRUE(verdict.volume.has_value());
    EXPECT_EQ(verdict.volume->fileSystem, "NTFS");
    // The NTFS finding comes first and the FAT32 prober's refused finding second; exactly these
    // two are expected.
    ASSERT_EQ(verdict.findings.size(), 2u);
    EXPECT_EQ(verdict.findings[1].fileSystem, "FAT32");
    EXPECT_FALSE(verdict.findings[1].Accepted());
}

// A swap area whose header cannot be read has no length to restore: its
// signature alone is not taken.
TEST(Refusals, SwapWithoutItsHeaderIsNotTaken) {
    ONE_VOLUME_OR_RETURN(disk, Fs::Swap);
    FileReader file(disk->image);
    FaultyReader reader(file);
    // The failing 512 bytes cover offset 1024, where the version and page count rows of Refused
    // also write, so no length can be read.
    reader.badStart = disk->start + 1024;
    reader.badEnd = reader.badStart + 512;

    const PlaceVerdict verdict = VerifyPlace(reader, disk->gap, disk->start);

    EXPECT_FALSE(verdict.volume.has_value());
    ASSERT_EQ(verdict.findings.size(), 1u);
    EXPECT_EQ(verdict.findings[0].fileSystem, "swap");
    ASSERT_NE(verdict.findings[0].FirstFailure(), nullptr);
    // With the header unreadable, the first failure reported is the page count, not the signature.
    EXPECT_EQ(verdict.findings[0].FirstFailure()->name, "page count");
}

// mkswap writes the header in the machine's byte order: a big-endian
// machine's area reads the same.
TEST(Refusals, SwapOfABigEndianMachineIsTaken) {
    ONE_VOLUME_OR_RETURN(disk, Fs::Swap);
    FileReader file(disk->image);
    PatchedReader reader(file);
    // The last-page index at byte 1028 is read from the unpatched file; plus one it is the page
    // count, so a last page of 5119 would give 5120 pages of 4096 bytes, which is 20 MiB.
    const std::uint64_t pages = LeAt(disk->image, disk->start + 1028, 4) + 1;
    const std::vector<std::uint8_t> lastPage = ReadBytes(disk->image, disk->start + 1028, 4);
    // Version 1 written big-endian and the last-page bytes reversed make the header read as a
    // big-endian machine writes it, with the same values.
    reader.Patch(disk->start + 1024, {0, 0, 0, 1});
    reader.Patch(disk->start + 1028, {lastPage[3], lastPage[2], lastPage[1], lastPage[0]});

    const PlaceVerdict verdict = VerifyPlace(reader, disk->gap, disk->start);

    ASSERT_TRUE(verdict.volume.has_value());
    EXPECT_EQ(verdict.volume->length, pages * 4096);
    EXPECT_EQ(verdict.volume->label, "damaged");
}

// A FAT32 boot sector whose 32-bit count is 0 counts its sectors in the
// 16-bit field.
TEST(Refusals, Fat32TotalFromTheSixteenBitFieldWhenThe32BitOneIsZero) {
    ONE_VOLUME_OR_RETURN(disk, Fs::Fat32);
    FileReader file(disk->image);
    PatchedReader reader(file);
    // 0xFDE8 is 65000, so the expected length is 65000 * 512 = 33,280,000 bytes, less than the 40
    // MiB the volume was made with; the length must come from the 16-bit field.
    reader.Patch(disk->start + 19, {0xE8, 0xFD});  // BPB_TotSec16 = 65000
    reader.Patch(disk->start + 32, {0, 0, 0, 0});  // BPB_TotSec32 = 0

    const PlaceVerdict verdict = VerifyPlace(reader, disk->gap, disk->start);

    ASSERT_TRUE(verdict.volume.has_value());
    EXPECT_EQ(verdict.volume->length, 65000u * 512);
}

}  // namespace
}  // namespace mosswick::finder::testing
