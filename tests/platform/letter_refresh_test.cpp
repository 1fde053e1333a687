// The letter table of the Linux back end is only probed again when an image
// changed; these tests change images right after a look and expect the
// change to be seen at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/fat32_file.h"
#include "platform/linux_devices.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::MakeImage;
using testing::TempDir;

constexpr std::uint32_t kFirst = 2048, kSecond = 83968, kSectors = 81920;

std::optional<VolumeInfo> NoRoot() { return std::nullopt; }

bool Format(const std::string& image, std::uint32_t start) {
    Fat32Params params;
    params.totalSectors = kSectors;
    params.hiddenSectors = start;
    std::string error;
    return FormatFat32(image, std::uint64_t(start) * 512, params, error);
}

bool WipeFirstSector(const std::string& image, std::uint32_t start) {
    const int fd = ::open(image.c_str(), O_WRONLY);
    const char zeros[512] = {};
    const bool ok = fd >= 0 && ::pwrite(fd, zeros, 512, off_t(start) * 512) == 512;
    if (fd >= 0) ::close(fd);
    return ok;
}

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

constexpr std::uint32_t D = 1u << 3, E = 1u << 4;

TEST(LetterRefresh, ChangesRightAfterALookAreSeen) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    ASSERT_EQ(MakeImage(image, 100 << 20,
                        "label: dos\nstart=2048, size=81920, type=c\n"
                        "start=83968, size=81920, type=c\n")
                  .exitCode,
              0);
    ASSERT_TRUE(Format(image, kFirst));
    LinuxDevices devices({image});
    devices.SetRootFinder(&NoRoot);

    Settle();
    EXPECT_EQ(devices.LetterMask() & (D | E), D);
    EXPECT_EQ(devices.LetterMask() & (D | E), D);  // unchanged image: same answer

    ASSERT_TRUE(Format(image, kSecond));  // no pause: same clock tick as the look
    EXPECT_EQ(devices.LetterMask() & (D | E), D | E);

    ASSERT_TRUE(WipeFirstSector(image, kSecond));  // again within the tick of the last look
    EXPECT_EQ(devices.LetterMask() & (D | E), D);
    std::unique_ptr<Volume> volume;
    EXPECT_EQ(devices.OpenVolume("\\\\.\\E:", volume).code, ENOENT);
}

}  // namespace
}  // namespace mosswick
