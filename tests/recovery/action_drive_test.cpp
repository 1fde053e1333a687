// The drive an action opens for itself, over the Linux devices: what it
// says when it cannot be opened or has no media, and the sizes it reads.
#include "recovery/action_drive.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/linux_devices.h"
#include "tests/support/disk_test_util.h"
#include "tests/support/fault_injecting_devices.h"

namespace mosswick::testing {
namespace {

// One cylinder of 255 heads times 63 sectors of 512 bytes: 8225280 bytes.
constexpr std::uint64_t kCylinder = 255ull * 63 * 512;

TEST(ActionDrive, AFailedOpenSaysWhyAndAnOpenDriveHasItsSizes) {
    TempDir dir;
    // 1000 bytes past 12 whole cylinders, so geometry size and device size differ.
    const std::string image = MakeImage(dir, "d.img", 12 * kCylinder + 1000);
    LinuxDevices devices({});
    const std::string missing = dir.File("missing.img");

    ActionDrive failed;
    const ActionResult refused =
        OpenActionDrive({devices, missing}, "Unable to open " + missing, failed);
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    EXPECT_EQ(refused.code, ReasonCode::CannotOpen);
    // The errno of the failed open, as an unsigned number.
    EXPECT_EQ(refused.systemError, std::uint32_t(ENOENT));
    ASSERT_EQ(refused.report.size(), 1u);
    EXPECT_EQ(refused.report[0].text, "Unable to open " + missing);
    EXPECT_EQ(refused.report[0].icon, MessageIcon::Exclamation);
    // A failed open leaves no drive behind.
    EXPECT_FALSE(failed.drive);

    ActionDrive opened;
    ASSERT_TRUE(OpenActionDrive({devices, image}, "Unable to open " + image, opened).Done());
    ASSERT_TRUE(DescribeActionDrive(opened).Done());
    // Geometry counts whole cylinders only: 12 * 8225280 = 98703360 bytes; the extra 1000 bytes
    // show only in deviceBytes.
    EXPECT_EQ(opened.sizes.geometryBytes, 12 * kCylinder);
    EXPECT_EQ(opened.sizes.deviceBytes, 12 * kCylinder + 1000);
    EXPECT_EQ(opened.sizes.bytesPerSector, 512u);
}

TEST(ActionDrive, ADriveWithoutMediaSaysSoAndIsClosed) {
    TempDir dir;
    const std::string image = MakeImage(dir, "n.img", 2 * kCylinder);
    LinuxDevices inner({});
    FaultInjectingDevices devices(inner);
    // The open succeeds, and only the geometry query fails, with ENOMEDIUM.
    devices.FailAt(FaultCall::Geometry, ENOMEDIUM);
    ActionDrive drive;
    ASSERT_TRUE(OpenActionDrive({devices, image}, "Unable to open " + image, drive).Done());
    const ActionResult described = DescribeActionDrive(drive);
    EXPECT_EQ(described.code, ReasonCode::NoMedia);
    ASSERT_EQ(described.report.size(), 1u);
    EXPECT_EQ(described.report[0].text, "メディア未挿入!!");
    EXPECT_EQ(described.report[0].icon, MessageIcon::Exclamation);
    // The no-media answer leaves the handle open until Close is called.
    EXPECT_EQ(devices.OpenHandles(), 1);
    drive.Close();
    EXPECT_EQ(devices.OpenHandles(), 0);
}

TEST(ActionDrive, ATinyImageHasNoCylinders) {
    TempDir dir;
    // One sector short of a cylinder, so no whole cylinder fits and geometryBytes is 0.
    const std::string image = MakeImage(dir, "t.img", kCylinder - 512);
    LinuxDevices devices({});
    ActionDrive drive;
    ASSERT_TRUE(OpenActionDrive({devices, image}, "Unable to open " + image, drive).Done());
    ASSERT_TRUE(DescribeActionDrive(drive).Done());
    EXPECT_EQ(drive.sizes.geometryBytes, 0u);
    EXPECT_EQ(drive.sizes.deviceBytes, kCylinder - 512);
}

}  // namespace
}  // namespace mosswick::testing
