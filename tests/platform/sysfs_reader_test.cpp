/*
 * Tests device-number parsing and formatting, the block-device view SysfsBlock builds from a
 * SystemReader, the reader's file access, and the busy-partition report. Most tests point
 * SystemReader at a FixtureTree folder, so sysfs values are files the fixture wrote and udev
 * answers come from its map. One test reads the live machine instead. The PartitionBusy test
 * combines the block view with a parsed mount table.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/block_backend.h"
#include "platform/sysfs_reader.h"
#include "sysfs_fixture.h"

namespace mosswick {
namespace {

using testing::FixtureTree;

// Only a whole "major:minor" of digits passes, with a trailing newline allowed as sysfs dev files
// end in one; a missing field, letters, trailing text, a third field or a sign fails.
TEST(DevNumber, ParsesOnlyWholeMajorMinorPairs) {
    EXPECT_EQ(ParseDevNumber("8:5"), (DevNumber{8, 5}));
    EXPECT_EQ(ParseDevNumber("259:12\n"), (DevNumber{259, 12}));
    for (const char* bad : {"", "8", "8:", ":5", "a:b", "8:5x", "8:5:1", "-1:2"})
        EXPECT_FALSE(ParseDevNumber(bad).has_value()) << bad;
    EXPECT_EQ(FormatDevNumber({7, 0}), "7:0");
}

// One 1 GiB disk sda with three partitions, a 512-byte logical block size and dm-0 holding sda5.
class SysfsBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.AddDisk("sda", "8:0", 2097152);
        // Partitions are added in the order 5, 1, 2, so the number order the test expects must
        // come from sorting, not from creation order.
        tree.AddPartition("sda", "sda5", 5, "8:5", 4096, 8192);
        tree.AddPartition("sda", "sda1", 1, "8:1", 2048, 1024);
        // Size 2 sectors, which is 1024 bytes.
        tree.AddPartition("sda", "sda2", 2, "8:2", 3072, 2);  // extended container
        tree.Write("/sys/block/sda/queue/logical_block_size", "512\n");
        tree.Write("/sys/block/sda/sda5/holders/dm-0", "");
    }
    FixtureTree tree;
    // Members are built in declaration order, so tree's folder exists before reader takes its
    // root.
    SystemReader reader{tree.Root()};
    SysfsBlock block{reader};
};

TEST_F(SysfsBlockTest, PartitionsAreTheSubfoldersWithAPartitionNumberInNumberOrder) {
    const auto parts = block.Partitions("sda");
    // KernelPartition holds the number, then start and size in bytes: sectors times 512.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "sda1");
    EXPECT_EQ(parts[0].extent, (KernelPartition{1, 2048 * 512, 1024 * 512}));
    EXPECT_EQ(parts[1].extent, (KernelPartition{2, 3072 * 512, 1024}));
    EXPECT_EQ(parts[2].name, "sda5");
    EXPECT_EQ(parts[2].dev, (DevNumber{8, 5}));
    EXPECT_EQ(parts[2].extent, (KernelPartition{5, 4096 * 512, 8192 * 512}));
}

TEST_F(SysfsBlockTest, FindsTheDiskOfAWholeDiskOrPartitionNumber) {
    auto disk = block.FindByDevNumber({8, 0});
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->disk, "sda");
    EXPECT_FALSE(disk->partition);

    auto part = block.FindByDevNumber({8, 5});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->disk, "sda");
    ASSERT_TRUE(part->partition);
    EXPECT_EQ(part->partition->name, "sda5");

    // 8:16 is no device in this tree, so there is no answer.
    EXPECT_FALSE(block.FindByDevNumber({8, 16}));
}

TEST_F(SysfsBlockTest, SizesHoldersAndDevicePaths) {
    // 2097152 sectors times 512 bytes is 1073741824.
    EXPECT_EQ(block.SizeBytes("sda"), 1073741824u);
    EXPECT_FALSE(block.SizeBytes("sdb"));
    EXPECT_EQ(block.LogicalBlockSize("sda"), 512u);
    // The next answer follows the rewritten file.
    tree.Write("/sys/block/sda/queue/logical_block_size", "4096\n");
    EXPECT_EQ(block.LogicalBlockSize("sda"), 4096u);
    EXPECT_EQ(block.LogicalBlockSize("sdb"), 512u);  // unknown: the common size

    EXPECT_EQ(block.Holders("sda", "sda5"), std::vector<std::string>{"dm-0"});
    EXPECT_TRUE(block.Holders("sda", "sda1").empty());

    EXPECT_EQ(block.DevicePath("sda"), "/dev/sda");
    EXPECT_EQ(block.DevicePath("sda", "sda5"), "/dev/sda5");
    tree.AddDisk("cciss!c0d0", "104:0", 100);
    // A '!' in the sysfs name becomes a '/' in the /dev path.
    EXPECT_EQ(block.DevicePath("cciss!c0d0"), "/dev/cciss/c0d0");
}

// What names a disk whatever the kernel calls it: a World Wide Name before
// a serial number, udev's word before sysfs's.
TEST_F(SysfsBlockTest, HardwareIdPrefersTheWorldWideNameAndUdev) {
    // One disk's udev properties and sysfs files, and the id expected from them; "" means no id.
    struct Case {
        const char* name;
        std::map<std::string, std::string> udev;   // property -> value
        std::map<std::string, std::string> sysfs;  // file below the disk's folder -> content
        const char* id;
    };
    // The cases drop one source at a time, from the most preferred down. In "sysfs serial" the
    // empty ID_WWN yields no id, and the serial file's spaces and newline are trimmed to "1234".
    const Case cases[] = {
        {"udev WWN with extension",
         {{"ID_WWN_WITH_EXTENSION", "0x5000c500a1b2c3d4"},
          {"ID_WWN", "0x5000"},
          {"ID_SERIAL", "S1"}},
         {{"wwid", "naa.1"}},
         "wwn-0x5000c500a1b2c3d4"},
        {"udev WWN",
         {{"ID_WWN", "0x5000"}, {"ID_SERIAL", "S1"}},
         {{"wwid", "naa.1"}},
         "wwn-0x5000"},
        {"sysfs wwid", {{"ID_SERIAL", "S1"}}, {{"wwid", "naa.1\n"}}, "wwn-naa.1"},
        {"device wwid", {{"ID_SERIAL", "S1"}}, {{"device/wwid", "eui.2\n"}}, "wwn-eui.2"},
        {"udev serial",
         {{"ID_SERIAL", "QEMU_HARDDISK_QM00001"}},
         {{"device/serial", "x"}},
         "serial-QEMU_HARDDISK_QM00001"},
        {"sysfs serial", {{"ID_WWN", ""}}, {{"device/serial", " 1234 \n"}}, "serial-1234"},
        {"nothing", {}, {}, ""},
    };
    for (const Case& c : cases) {
        // A fresh tree per case, so no file or property from one case reaches the next.
        FixtureTree disk;
        disk.AddDisk("sdb", "8:16", 100);
        // Keyed "8:16" because that is the dev AddDisk wrote, which Udev looks up by its formatted
        // text.
        for (const auto& [key, value] : c.udev) disk.SetUdevProperty("8:16", key, value);
        for (const auto& [file, content] : c.sysfs) disk.Write("/sys/block/sdb/" + file, content);
        // Without disk.Udev() the reader would have no udev properties, and only the sysfs cases
        // could pass.
        const SystemReader diskReader(disk.Root(), disk.Udev());
        EXPECT_EQ(SysfsBlock(diskReader).HardwareId("sdb"), c.id) << c.name;
    }
}

// On the machine udev's properties come from libudev: DEVNAME, which every
// device has, names the node sysfs names. A fixture's reader never asks the
// machine, whose device numbers have nothing to do with the fixture's.
TEST(SystemReader, AsksLibudevOnTheMachineOnly) {
    // Root "/" reads the live machine; on a machine with no whole disks the loop runs zero times.
    const SystemReader machine("/");
    const SysfsBlock block(machine);
    FixtureTree tree;
    const SystemReader fixture(tree.Root());
    for (const std::string& disk : block.WholeDisks()) {
        const auto dev = block.DevNumberOf(disk);
        ASSERT_TRUE(dev) << disk;
        EXPECT_EQ(machine.UdevProperty(*dev, "DEVNAME"), block.DevicePath(disk)) << disk;
        EXPECT_FALSE(machine.UdevProperty(*dev, "MOSSWICK_NO_SUCH_PROPERTY")) << disk;
        EXPECT_FALSE(fixture.UdevProperty(*dev, "DEVNAME")) << disk;
    }
    // 0:0 names no device, so libudev has no DEVNAME for it.
    EXPECT_FALSE(machine.UdevProperty({0, 0}, "DEVNAME"));
}

TEST(SystemReader, ReadsBelowItsRootAndReportsWhatIsMissing) {
    FixtureTree tree;
    tree.Write("/proc/self/mountinfo", "line one\nline two\n");
    tree.Write("/sys/x/number", " 42 \n");
    tree.Write("/sys/x/bad", "42k\n");
    SystemReader reader(tree.Root());
    EXPECT_EQ(reader.ReadText("/proc/self/mountinfo"), "line one\nline two\n");
    // ReadLine gives the first line without its newline.
    EXPECT_EQ(reader.ReadLine("/proc/self/mountinfo"), "line one");
    // Spaces and a newline around the digits are accepted; a unit suffix such as "42k" is not.
    EXPECT_EQ(reader.ReadNumber("/sys/x/number"), 42u);
    EXPECT_FALSE(reader.ReadNumber("/sys/x/bad"));
    EXPECT_FALSE(reader.ReadText("/sys/none"));
    // A missing folder lists as empty rather than failing.
    EXPECT_TRUE(reader.List("/sys/none").empty());
    // Names come back sorted: "bad" before "number".
    EXPECT_EQ(reader.List("/sys/x"), (std::vector<std::string>{"bad", "number"}));
}

}  // namespace
}  // namespace mosswick

namespace mosswick {
namespace {

// A disk name no machine has, so the exclusive-open probe meets no device.
TEST(PartitionBusy, SaysWhatHoldsAPartition) {
    testing::FixtureTree tree;
    tree.AddDisk("mosswickfx0", "250:0", 409600);
    tree.AddPartition("mosswickfx0", "mosswickfx0p1", 1, "250:1", 2048, 8192);
    tree.AddPartition("mosswickfx0", "mosswickfx0p2", 2, "250:2", 10240, 8192);
    tree.AddPartition("mosswickfx0", "mosswickfx0p3", 3, "250:3", 18432, 8192);
    // An empty file under p2's holders is enough to make md0 hold it.
    tree.Write("/sys/block/mosswickfx0/mosswickfx0p2/holders/md0", "");
    const SystemReader reader(tree.Root());
    const SysfsBlock block(reader);
    // The resolver answers no device number for any path, so the mount can be tied to p1 only by
    // the line's own 250:1 field.
    const MountTable mounts(
        ParseMountInfo("30 1 250:1 / /media/stick rw - fuseblk /dev/mosswickfx0p1 rw\n"),
        [](const std::string&) { return std::optional<DevNumber>(); });
    const auto parts = block.Partitions("mosswickfx0");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(PartitionBusyReason(block, mounts, "mosswickfx0", parts[0]),
              "/dev/mosswickfx0p1 is mounted on /media/stick");
    EXPECT_EQ(PartitionBusyReason(block, mounts, "mosswickfx0", parts[1]),
              "/dev/mosswickfx0p2 is used by md0");
    // p3 is neither mounted nor held, so it has no reason.
    EXPECT_EQ(PartitionBusyReason(block, mounts, "mosswickfx0", parts[2]), std::nullopt);
}

}  // namespace
}  // namespace mosswick
