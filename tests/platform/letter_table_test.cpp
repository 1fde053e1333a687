// The emulated letter table: who gets which letter, and for how long.
#include "platform/letter_table.h"

#include <gtest/gtest.h>

namespace mosswick {
namespace {

LetteredVolume Volume(const std::string& key, int drive = 0, std::int64_t length = 1 << 20) {
    LetteredVolume v;
    v.volume.key = key;
    v.volume.length = length;
    v.drive = drive;
    return v;
}

std::string Letters(const LetterTable& table) {
    std::string out;
    for (char c = 'A'; c <= 'Z'; ++c)
        if (table.Mask() & (1u << (c - 'A'))) out += c;
    return out;
}

std::string KeyOf(const LetterTable& table, char letter) {
    const LetteredVolume* v = table.Find(letter);
    return v ? v->volume.key : "-";
}

TEST(LetterTable, CIsAlwaysThereAndTheRestFollowDriveAndRecordOrder) {
    LetterTable table;
    table.Update(std::nullopt, {});
    EXPECT_EQ(Letters(table), "C");
    EXPECT_EQ(table.Find('C'), nullptr);  // "/" is not on a block device

    // Two volumes of the same length: the first listed gets the lower letter.
    table.Update(std::nullopt, {Volume("a1", 0), Volume("a2", 0), Volume("b1", 1)});
    EXPECT_EQ(Letters(table), "CDEF");
    EXPECT_EQ(KeyOf(table, 'D'), "a1");
    EXPECT_EQ(KeyOf(table, 'E'), "a2");
    EXPECT_EQ(KeyOf(table, 'f'), "b1");
}

TEST(LetterTable, AVolumeKeepsItsLetterAndNewOnesTakeTheLowestFree) {
    LetterTable table;
    table.Update(std::nullopt, {Volume("a1"), Volume("a2"), Volume("a3")});
    // a1 goes away; a new volume appears after a3 in record order.
    table.Update(std::nullopt, {Volume("a2"), Volume("a3"), Volume("a4")});
    EXPECT_EQ(KeyOf(table, 'D'), "a4");
    EXPECT_EQ(KeyOf(table, 'E'), "a2");
    EXPECT_EQ(KeyOf(table, 'F'), "a3");
    // a1 comes back: it is a new volume now and takes the next free letter.
    table.Update(std::nullopt, {Volume("a1"), Volume("a2"), Volume("a3"), Volume("a4")});
    EXPECT_EQ(KeyOf(table, 'G'), "a1");
}

TEST(LetterTable, ThePartitionHoldingRootIsC) {
    VolumeInfo root;
    root.key = "dev:8:2";
    LetterTable table;
    table.Update(root, {Volume("dev:8:1"), Volume("dev:8:2"), Volume("dev:8:3")});
    EXPECT_EQ(Letters(table), "CDE");
    ASSERT_NE(table.Find('C'), nullptr);
    EXPECT_EQ(table.Find('C')->drive, 0);
    EXPECT_TRUE(table.Find('C')->volume.readOnly);
    EXPECT_EQ(KeyOf(table, 'D'), "dev:8:1");
    EXPECT_EQ(KeyOf(table, 'E'), "dev:8:3");
}

TEST(LetterTable, LettersRunOutAtZ) {
    std::vector<LetteredVolume> many;
    for (int i = 0; i < 30; ++i) many.push_back(Volume("v" + std::to_string(i)));
    LetterTable table;
    table.Update(std::nullopt, many);
    EXPECT_EQ(Letters(table), "CDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(KeyOf(table, 'Z'), "v22");
    EXPECT_EQ(table.Find('A'), nullptr);
    EXPECT_EQ(table.Find('1'), nullptr);
}

TEST(LetterTable, ParsesRootsAndVolumePaths) {
    EXPECT_EQ(DriveLetterOfRoot("E:"), 'E');
    EXPECT_EQ(DriveLetterOfRoot("e:\\"), 'E');
    for (const char* bad : {"", "E", "E:/", "E:\\\\", "1:", "EE:"})
        EXPECT_EQ(DriveLetterOfRoot(bad), 0) << bad;
    EXPECT_EQ(DriveLetterOfVolumePath("\\\\.\\D:"), 'D');
    for (const char* bad : {"D:", "\\\\.\\D:\\", "\\\\?\\D:", "\\\\.\\PhysicalDrive0"})
        EXPECT_EQ(DriveLetterOfVolumePath(bad), 0) << bad;
}

// The root volume is the device of the last mount on "/", read from the one
// mountinfo parser the block back end uses too.
std::optional<VolumeInfo> RootOf(const std::string& mountinfo) {
    const auto resolve = [](const std::string& source) -> std::optional<DevNumber> {
        if (source == "/dev/sda3") return DevNumber{8, 3};
        return std::nullopt;
    };
    return RootVolumeOf(MountTable(ParseMountInfo(mountinfo), resolve));
}

TEST(LetterTable, RootComesFromTheLastMountOnSlash) {
    const std::string mountinfo =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "27 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
        "30 27 8:5 / /home rw - ext4 /dev/sda5 rw\n";
    auto root = RootOf(mountinfo);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->key, "dev:8:2");
    EXPECT_EQ(root->devicePath, "/dev/block/8:2");
    EXPECT_TRUE(root->readOnly);
    // A btrfs subvolume reports an anonymous device and a root field that is
    // not "/": its source names the partition, which C: must protect.
    auto btrfs = RootOf(mountinfo + "41 27 0:31 /@ / rw,relatime - btrfs /dev/sda3 rw\n");
    ASSERT_TRUE(btrfs);
    EXPECT_EQ(btrfs->key, "dev:8:3");
    // An overlay mounted over it leaves no block device to open.
    EXPECT_FALSE(RootOf(mountinfo + "40 27 0:45 / / rw - overlay overlay rw\n"));
    EXPECT_FALSE(RootOf("garbage\n\n"));
}

}  // namespace
}  // namespace mosswick
