#include <gtest/gtest.h>

#include "platform/mountinfo.h"

namespace mosswick {
namespace {

// Real lines: an ext4 root, an ntfs-3g (fuseblk) mount with a blank in its
// path and optional fields, a btrfs mount with an anonymous device number.
constexpr const char* kMountInfo =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "23 22 0:5 / /dev rw,relatime - devtmpfs devtmpfs rw,size=123k\n"
    "45 22 259:0 / /media/usb\\040stick rw,relatime shared:40 master:2 - fuseblk /dev/loop0p1 "
    "rw,user_id=0\n"
    "46 22 0:44 /@home /home rw - btrfs /dev/sdb2 rw,space_cache\n"
    "garbage line\n"
    "47 22 8:3 / /no/dash rw\n";

std::optional<DevNumber> FakeResolver(const std::string& source) {
    if (source == "/dev/sdb2") return DevNumber{8, 18};
    return std::nullopt;
}

TEST(MountInfo, ParsesFieldsAroundOptionalTagsAndSkipsBrokenLines) {
    const auto entries = ParseMountInfo(kMountInfo);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fsType, "ext4");
    EXPECT_EQ(entries[2].dev, (DevNumber{259, 0}));
    EXPECT_EQ(entries[2].mountPoint, "/media/usb stick");
    EXPECT_EQ(entries[2].fsType, "fuseblk");
    EXPECT_EQ(entries[2].source, "/dev/loop0p1");
    EXPECT_EQ(entries[3].root, "/@home");
    EXPECT_EQ(entries[3].source, "/dev/sdb2");
}

TEST(MountInfo, FindsAMountByDeviceNumberOrBySource) {
    const MountTable table(ParseMountInfo(kMountInfo), FakeResolver);
    const MountEntry* usb = table.FindDevice({259, 0});
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->mountPoint, "/media/usb stick");
    const MountEntry* home = table.FindDevice({8, 18});
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->mountPoint, "/home");
    EXPECT_EQ(table.FindDevice({8, 1}), nullptr);
    EXPECT_EQ(table.RootDevice(), (DevNumber{254, 0}));
}

TEST(MountInfo, TheRootDeviceIsTheTopmostMountOnSlash) {
    const MountTable table(ParseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                          "2 1 0:30 / / rw - btrfs /dev/sdb2 rw\n"),
                           FakeResolver);
    EXPECT_EQ(table.RootDevice(), (DevNumber{8, 18}));
    EXPECT_FALSE(MountTable({}, FakeResolver).RootDevice());
}

TEST(MountInfo, TheMachinesOwnTableNamesTheRootDevice) {
    const MountTable table = MountTable::Read(SystemReader("/"));
    EXPECT_FALSE(table.Entries().empty());
    // "/" is on something: a block device here, or a network or overlay
    // file system in a container, which then has no device.
    bool rootListed = false;
    for (const auto& entry : table.Entries()) rootListed |= entry.mountPoint == "/";
    EXPECT_TRUE(rootListed);
}

}  // namespace
}  // namespace mosswick
