// CPhysicalDisk over the Linux device operations.
#include "disk/physical_disk.h"

#include <cerrno>

#include "platform/linux_device_ops.h"
#include "tests/support/disk_test_util.h"
#include "tests/support/recording_sink.h"

namespace mosswick {
namespace {

using testing::MakeImage;
using testing::TempDir;

// One cylinder in 255-head, 63-sector geometry: 8225280 bytes.
constexpr std::uint64_t kCylinder = 255ull * 63 * 512;

// The Linux operations, except that the geometry request fails as it does
// for a removable drive without media; counts the handles closed.
class NoMediaOps : public LinuxDeviceOps {
public:
    NoMediaOps() : LinuxDeviceOps({}) {}
    bool DeviceIoControl(HANDLE h, std::uint32_t code, const void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* returned) override {
        // Only the geometry request fails. Every other request goes to the Linux operations.
        if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY) return false;
        return LinuxDeviceOps::DeviceIoControl(h, code, in, inSize, out, outSize, returned);
    }
    bool CloseHandle(HANDLE h) override {
        // Records each handle before closing it.
        closed.push_back(h);
        return LinuxDeviceOps::CloseHandle(h);
    }
    std::vector<HANDLE> closed;
};

TEST(PhysicalDisk, FailedOpenKeepsTheSizeAndIsClosedHarmlesslyNextTime) {
    TempDir dir;
    // Twelve whole cylinders plus 1000 bytes that do not fill a thirteenth.
    std::string image = MakeImage(dir, "d.img", 12 * kCylinder + 1000);
    LinuxDeviceOps ops({});
    RecordingSink messages;
    {
        CPhysicalDisk disk(ops, messages);
        // Set beforehand, so the test can show that a failed open leaves the size alone.
        disk.m_nDiskSize = 4242;
        std::string missing = dir.File("missing.img");
        // Open returns true when it fails.
        EXPECT_TRUE(disk.Open(missing));
        EXPECT_EQ(disk.m_hDisk, INVALID_HANDLE_VALUE);
        EXPECT_EQ(disk.m_nDiskSize, 4242);
        // Exactly one message, with the path that could not be opened.
        ASSERT_EQ(messages.Texts(), std::vector<std::string>{"Unable to open " + missing});
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Exclamation);

        EXPECT_FALSE(disk.Open(image));
        EXPECT_GT(disk.m_hDisk, 0);
        // The size is rounded down to whole cylinders, so the extra 1000 bytes are dropped.
        EXPECT_EQ(disk.m_nDiskSize, std::int64_t(12 * kCylinder));
        EXPECT_EQ(messages.shown.size(), 1u);
    }
    // The destructor closed the drive: a further close of it is refused.
    EXPECT_FALSE(ops.CloseHandle(1));
}

TEST(PhysicalDisk, DriveWithoutMediaStaysOpen) {
    TempDir dir;
    std::string image = MakeImage(dir, "n.img", 2 * kCylinder);
    NoMediaOps ops;
    RecordingSink messages;
    HANDLE held = 0;
    {
        CPhysicalDisk disk(ops, messages);
        // A failed geometry request counts as a failure, yet the handle is kept open and the size
        // is 0.
        EXPECT_TRUE(disk.Open(image));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"メディア未挿入!!"});
        held = disk.m_hDisk;
        EXPECT_GT(held, 0);
        EXPECT_EQ(disk.m_nDiskSize, 0);
        EXPECT_TRUE(ops.closed.empty());
    }
    // The destructor closed the kept handle exactly once.
    EXPECT_EQ(ops.closed, std::vector<HANDLE>{held});
}

TEST(PhysicalDisk, TinyImageHasNoCylinders) {
    TempDir dir;
    std::string image = MakeImage(dir, "t.img", kCylinder - 512);
    LinuxDeviceOps ops({});
    RecordingSink messages;
    CPhysicalDisk disk(ops, messages);
    // One sector short of a cylinder: the open succeeds, but the size rounds down to 0.
    EXPECT_FALSE(disk.Open(image));
    EXPECT_EQ(disk.m_nDiskSize, 0);
}

}  // namespace
}  // namespace mosswick
