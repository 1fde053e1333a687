// Every form an option may take gives the same result: "--region 1" and
// "--region=1", options before or after the DRIVE, and "--" before a DRIVE
// whose name starts with "-".
#include <gtest/gtest.h>

#include "tests/support/cli_runner.h"

namespace mosswick {
namespace {

using testing::CommandResult;
using testing::RunCli;
using testing::TempDir;

// The output with the drive's name as "DRIVE", however it was spelt.
std::string Normalised(std::string out) {
    for (const std::string name : {"./-d.img", "-d.img"})
        for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at))
            out.replace(at, name.size(), "DRIVE");
    return out;
}

TEST(OptionForms, EveryFormOfACommandLineGivesTheSameResult) {
    TempDir dir;
    ASSERT_EQ(RunCli("demo -- -d.img", dir.Path()).exitCode, 0);
    const std::vector<std::vector<std::string>> sameCommands = {
        {"scan --json ./-d.img", "scan ./-d.img --json", "scan --json -- -d.img"},
        {"search ./-d.img --region 1 --json", "search --json --region=1 ./-d.img",
         "search --region=1 --json -- -d.img"},
        {"layout ./-d.img", "layout -- -d.img"},
    };
    for (const auto& forms : sameCommands) {
        const CommandResult first = RunCli(forms.front(), dir.Path());
        ASSERT_EQ(first.exitCode, 0) << forms.front() << "\n" << first.Describe();
        for (const std::string& form : forms) {
            const CommandResult r = RunCli(form, dir.Path());
            EXPECT_EQ(r.exitCode, 0) << form << "\n" << r.Describe();
            EXPECT_EQ(Normalised(r.out), Normalised(first.out)) << form;
        }
    }
}

}  // namespace
}  // namespace mosswick
