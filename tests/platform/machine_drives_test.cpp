/*
 * Checks the machine drive source against a fake sysfs and udev tree built by FixtureTree: which
 * block devices count as drives, their order, where each model text comes from, and how a missing
 * /sys/block is reported. ListDrives builds a source over the tree's root and udev data and
 * returns whatever List produced. The last test runs the default source on the real machine.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/machine_drives.h"
#include "sysfs_fixture.h"

namespace mosswick {
namespace {

using testing::FixtureTree;

// A failed List is a non-fatal expectation here, so the test goes on with whatever was collected.
std::vector<DriveEntry> ListDrives(const FixtureTree& tree) {
    std::vector<DriveEntry> drives;
    std::string error;
    EXPECT_TRUE(MakeMachineDriveSource(tree.Root(), tree.Udev())->List(drives, error)) << error;
    return drives;
}

std::vector<std::string> Paths(const std::vector<DriveEntry>& drives) {
    std::vector<std::string> out;
    for (const auto& d : drives) out.push_back(d.devicePath);
    return out;
}

// Dropped: ram0, zram0, dm-0, md127 and sr0; loop1, whose backing file is blank; nvme0c0n1, marked
// hidden; and nbd0, which has no pid. Kept loop devices sort by number (loop2 before loop10),
// while sda, sdaa and sdb sort by plain text. Every disk here gets the same arguments, so none is
// dropped for its number or size.
TEST(MachineDrives, WholeDisksInNameOrderWithoutVirtualAndDetachedDevices) {
    FixtureTree tree;
    for (const char* name :
         {"sdb", "sda", "sdaa", "nvme0n1", "vda", "mmcblk0", "ram0", "zram0", "dm-0", "md127",
          "sr0", "loop0", "loop2", "loop10", "loop1", "nvme0c0n1", "nbd0", "nbd1"})
        tree.AddDisk(name, "1:1", 0);
    tree.Write("/sys/block/loop0/loop/backing_file", "/tmp/a.img\n");
    tree.Write("/sys/block/loop2/loop/backing_file", "/tmp/b.img\n");
    tree.Write("/sys/block/loop10/loop/backing_file", "/tmp/c.img\n");
    tree.Write("/sys/block/loop1/loop/backing_file", "\n");  // being torn down
    tree.Write("/sys/block/nvme0c0n1/hidden", "1\n");        // a multipath path, not a disk
    tree.Write("/sys/block/nvme0n1/hidden", "0\n");
    tree.Write("/sys/block/nbd1/pid", "1234\n");

    EXPECT_EQ(Paths(ListDrives(tree)),
              (std::vector<std::string>{"/dev/loop0", "/dev/loop2", "/dev/loop10", "/dev/mmcblk0",
                                        "/dev/nbd1", "/dev/nvme0n1", "/dev/sda", "/dev/sdaa",
                                        "/dev/sdb", "/dev/vda"}));
}

// sda shows that ID_MODEL wins over both ID_MODEL_ENC and sysfs. sdb, unknown to udev, and sdc,
// known to udev without a model, both take the sysfs model with trailing blanks cut. sdd, with
// neither, falls back to its kernel name.
TEST(MachineDrives, ModelTextFromUdevThenSysfsThenTheKernelName) {
    FixtureTree tree;
    tree.AddDisk("sda", "8:0", 100);
    tree.AddDisk("sdb", "8:16", 100);
    tree.AddDisk("sdc", "8:32", 100);
    tree.AddDisk("sdd", "8:48", 100);
    tree.SetUdevProperty("8:0", "ID_MODEL_ENC", "Samsung\\x20SSD");
    tree.SetUdevProperty("8:0", "ID_MODEL", "Samsung_SSD_860");
    tree.SetUdevProperty("8:0", "ID_SERIAL", "x");
    tree.Write("/sys/block/sda/device/model", "Samsung SSD 860 EVO\n");
    tree.Write("/sys/block/sdb/device/model", "QEMU HARDDISK   \n");
    tree.SetUdevProperty("8:32", "ID_BUS", "usb");  // known to udev, no model
    tree.Write("/sys/block/sdc/device/model", "USB Flash Disk  \n");

    const auto drives = ListDrives(tree);
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].model, "Samsung_SSD_860");
    EXPECT_EQ(drives[1].model, "QEMU HARDDISK");
    EXPECT_EQ(drives[2].model, "USB Flash Disk");
    EXPECT_EQ(drives[3].model, "sdd");
}

// A removable drive with no media still gets an entry and its sysfs model.
TEST(MachineDrives, ARemovableDriveWithoutMediaIsListed) {
    FixtureTree tree;
    tree.AddDisk("sdb", "8:16", 0);
    tree.Write("/sys/block/sdb/removable", "1\n");
    tree.Write("/sys/block/sdb/device/model", "Card Reader\n");
    const auto drives = ListDrives(tree);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].model, "Card Reader");
    EXPECT_EQ(drives[0].devicePath, "/dev/sdb");
}

// Built with a root only and no udev data, over a tree with no /sys; the error text must name the
// missing directory.
TEST(MachineDrives, WithoutSysBlockTheListFailsAndSaysWhy) {
    FixtureTree tree;  // empty: no /sys at all
    std::vector<DriveEntry> drives;
    std::string error;
    EXPECT_FALSE(MakeMachineDriveSource(tree.Root())->List(drives, error));
    EXPECT_NE(error.find("/sys/block"), std::string::npos);
    EXPECT_TRUE(drives.empty());
}

// With the kernel-name fallback, no listed drive should have an empty model.
TEST(MachineDrives, EveryDriveOfThisMachineIsABlockDevice) {
    std::vector<DriveEntry> drives;
    std::string error;
    ASSERT_TRUE(MakeMachineDriveSource()->List(drives, error)) << error;
    for (const auto& drive : drives) {
        struct stat st {};
        EXPECT_EQ(::stat(drive.devicePath.c_str(), &st), 0) << drive.devicePath;
        EXPECT_TRUE(S_ISBLK(st.st_mode)) << drive.devicePath;
        EXPECT_FALSE(drive.model.empty()) << drive.devicePath;
    }
}

}  // namespace
}  // namespace mosswick
