// The facts a restore takes from a file system's object, where a tool can
// say what they must be.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "finder/prober.h"
#include "test_images.h"

namespace mosswick::finder::testing {
namespace {

// Every file system's GPT type, as sfdisk writes it into a partition entry
// (the first 16 bytes of the entry array at LBA 2).
TEST(RestoreFacts, GptTypesAreStoredAsSfdiskStoresThem) {
    if (const std::string missing = MissingTools({"sfdisk"}); !missing.empty())
        GTEST_SKIP() << "missing " << missing;
    TempDir dir;
    const std::string image = dir.File("gpt.img");
    for (const FsProber* prober : FsProbers()) {
        SCOPED_TRACE(std::string(prober->name));
        const TypeGuid& type = prober->restore.gptType;
        const CommandResult made = RunShell(
            "rm -f " + Quote(image) + " && truncate -s 4M " + Quote(image) +
            " && printf 'label: gpt\\nstart=2048, size=2048, type=" + std::string(type.Text()) +
            "\\n' | sfdisk -q " + Quote(image));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::vector<std::uint8_t> entry = ReadBytes(image, 2 * kSector, 16);
        const std::array<std::uint8_t, 16> expected = type.OnDisk();
        EXPECT_EQ(entry, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    }
}

}  // namespace
}  // namespace mosswick::finder::testing
