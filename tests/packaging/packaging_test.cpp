// What an installed copy gives a user besides the windows: --version and
// --help, the manual pages and the bash completion, each held against the
// programs' own usage text so that a new command or option cannot be left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"

namespace mosswick::testing {
namespace {

// One installed program under test; hasCommands makes ParseUsage read the word after the name as a
// command.
struct Program {
    const char* name;
    const char* exe;
    const char* manPage;  // the configured roff source
    bool hasCommands;     // mosswick-cli COMMAND ...
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

std::vector<Program> Programs() {
    // mosswick-cli is always first, which the completion test relies on; the windowed program
    // joins only when MOSSWICK_EXE is defined.
    std::vector<Program> programs{{"mosswick-cli", MOSSWICK_CLI, MOSSWICK_CLI_MAN_PAGE, true}};
#ifdef MOSSWICK_EXE
    programs.push_back({"mosswick", MOSSWICK_EXE, MOSSWICK_MAN_PAGE, false});
#endif
    return programs;
}

// Without any display: --help and --version must not need one.
CommandResult RunWithoutDisplay(const std::string& exe, const std::string& arguments) {
    // timeout 20 bounds each run, so a program that never returns fails the test instead of
    // stalling it.
    return RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 " +
                    Quote(exe) + " " + arguments);
}

// One usage line: the command (mosswick-cli only) and the options it names.
struct UsageLine {
    std::string command;
    std::vector<std::string> options;
};

std::vector<std::string> Words(const std::string& text) {
    std::string spaced = text;
    // Brackets, bars and parentheses become spaces, so "[--json]" or "(a|b)" yields its bare
    // words.
    for (char& c : spaced)
        if (c == '[' || c == ']' || c == '|' || c == '(' || c == ')') c = ' ';
    std::istringstream in(spaced);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The lines of `--help` that start with the program's name.
std::vector<UsageLine> ParseUsage(const Program& program, const std::string& help) {
    std::vector<UsageLine> lines;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words = Words(line);
        // Dropping a leading "usage:" lets the first line and lines that begin with the program
        // name be read the same way.
        if (!words.empty() && words[0] == "usage:") words.erase(words.begin());
        if (words.empty() || words[0] != program.name) continue;
        UsageLine usage;
        for (std::size_t i = 1; i < words.size(); ++i) {
            // Any word starting with '-' is an option wherever it stands; the command is only the
            // first word after the name, and other words such as file arguments are ignored.
            if (words[i].rfind('-', 0) == 0)
                usage.options.push_back(words[i]);
            else if (i == 1 && program.hasCommands)
                usage.command = words[i];
        }
        lines.push_back(usage);
    }
    return lines;
}

std::vector<UsageLine> UsageOf(const Program& program) {
    const CommandResult help = RunWithoutDisplay(program.exe, "--help");
    EXPECT_EQ(help.exitCode, 0) << help.Describe();
    const std::vector<UsageLine> usage = ParseUsage(program, help.out);
    // At least three usage lines must be found, so a help text that lost its form cannot pass the
    // coverage checks with nothing to compare.
    EXPECT_GE(usage.size(), 3u) << help.out;
    return usage;
}

class ProgramInfo : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramInfo, VersionIsTheRecordedOneAlsoWhenStripped) {
    const Program& program = GetParam();
    // The name, a space, the configured version and a newline, with nothing else.
    const std::string expected = std::string(program.name) + " " + MOSSWICK_VERSION + "\n";
    const CommandResult built = RunWithoutDisplay(program.exe, "--version");
    EXPECT_EQ(built.exitCode, 0) << built.Describe();
    EXPECT_EQ(built.out, expected);

    // The package strips its programs; the note must survive that.
    if (!HaveTool("strip")) GTEST_SKIP() << "needs strip (binutils)";
    TempDir dir;
    const std::string copy = dir / program.name;
    // The copy is stripped in a temporary folder so the built program stays as it is.
    ASSERT_EQ(RunShell("cp " + Quote(program.exe) + " " + Quote(copy) + " && strip " + Quote(copy))
                  .exitCode,
              0);
    const CommandResult stripped = RunWithoutDisplay(copy, "--version");
    EXPECT_EQ(stripped.exitCode, 0) << stripped.Describe();
    EXPECT_EQ(stripped.out, expected);
}

TEST_P(ProgramInfo, HelpPrintsTheUsageOnStdout) {
    const Program& program = GetParam();
    for (const char* option : {"--help", "-h"}) {
        const CommandResult r = RunWithoutDisplay(program.exe, option);
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        // rfind at position 0 checks that the output starts with "usage: NAME "; an empty stderr
        // shows help goes only to stdout.
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + program.name + " ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_P(ProgramInfo, ManualPageFormatsWithoutWarnings) {
    if (!HaveTool("man")) GTEST_SKIP() << "needs man-db";
    // What lintian runs over every manual page of a package.
    const CommandResult r =
        RunShell("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                 Quote(GetParam().manPage) + " >/dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
}

TEST_P(ProgramInfo, ManualPageNamesEveryCommandAndOption) {
    if (!HaveTool("man")) GTEST_SKIP() << "needs man-db";
    const Program& program = GetParam();
    // Wide enough that no paragraph is broken or hyphenated.
    const CommandResult page =
        RunShell("LC_ALL=C.UTF-8 MANWIDTH=2000 man -l " + Quote(program.manPage));
    ASSERT_EQ(page.exitCode, 0) << page.Describe();
    for (const UsageLine& usage : UsageOf(program)) {
        if (!usage.command.empty()) {
            // A command counts as shown only right after the program name, as the synopsis writes
            // it.
            EXPECT_NE(page.out.find(std::string(program.name) + " " + usage.command),
                      std::string::npos)
                << "the SYNOPSIS lacks the command " << usage.command;
        }
        for (const std::string& option : usage.options)
            EXPECT_NE(page.out.find(option), std::string::npos) << "the page lacks " << option;
    }
    for (const char* section : {"EXIT STATUS", "EXAMPLES", "FILES", "WHAT IS WRITTEN TO THE DISK"})
        EXPECT_NE(page.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramInfo, ::testing::ValuesIn(Programs()),
                         [](const auto& test) {
                             std::string name = test.param.name;
                             // Test names accept only letters, digits and underscores, so '-'
                             // becomes '_'.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The completion, run the way bash runs it: bash-completion loaded, the words
// of the line in COMP_WORDS, the function called with the command word.
class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunShell("test -r /usr/share/bash-completion/bash_completion").exitCode != 0)
            GTEST_SKIP() << "needs bash-completion";
        // The demo command writes demo.img into the work folder; a second file with a space in its
        // name checks that such names are offered whole.
        ASSERT_EQ(RunShell(Quote(MOSSWICK_CLI) + " demo " + Quote(work_ / "demo.img")).exitCode, 0);
        ASSERT_EQ(RunShell("touch " + Quote(work_ / "other disk.img")).exitCode, 0);
        // Each line of `drives` ends with the drive after its last tab; these are expected
        // wherever a drive is completed.
        for (const std::string& line : Lines(RunShell(Quote(MOSSWICK_CLI) + " drives").out))
            machineDrives_.insert(line.substr(line.rfind('\t') + 1));
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // What the completion offers for `mosswick-cli LINE`, typed in the work
    // folder; the last word of LINE is the one being completed.
    std::set<std::string> Complete(const std::string& line) const {
        // COMP_WORDS is split from the line, an empty word is added when the line ends with a
        // space so a new word is being completed, and the function gets the command, current and
        // previous words; COMPREPLY is then printed one word per line.
        const std::string script =
            "source /usr/share/bash-completion/bash_completion\n"
            "source \"$1\"\n"
            "cd \"$2\"\n"
            "COMP_LINE=\"$3\"; COMP_POINT=${#COMP_LINE}\n"
            "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
            "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            "COMPREPLY=()\n"
            "_mosswick_cli \"${COMP_WORDS[0]}\" \"${COMP_WORDS[COMP_CWORD]}\" "
            "\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
            "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
        // $1, $2 and $3 are the completion file, the work folder and the whole command line, with
        // "completion" filling $0.
        const CommandResult r = RunShell("bash -c " + Quote(script) + " completion " +
                                         Quote(MOSSWICK_COMPLETION) + " " + Quote(work_.Path()) +
                                         " " + Quote(std::string(MOSSWICK_CLI) + " " + line));
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        std::set<std::string> offered;
        // Empty lines are dropped, so an empty COMPREPLY gives an empty set.
        for (const std::string& word : Lines(r.out))
            if (!word.empty()) offered.insert(word);
        return offered;
    }

    // SetUp fills this folder before Complete runs commands in it.
    TempDir work_;
    std::set<std::string> machineDrives_;
};

TEST_F(Completion, OffersWhatEachPlaceTakes) {
    std::set<std::string> drives = machineDrives_;
    // Where a drive is taken, both the machine's drives and the image files in the folder are
    // offered.
    drives.insert({"demo.img", "other disk.img"});
    const struct {
        const char* line;
        std::set<std::string> offered;
    } cases[] = {
        {"sc", {"scan"}},
        {"--v", {"--version"}},
        {"scan ", drives},
        {"erase de", {"demo.img"}},
        {"scan demo.img ", {"--json"}},
        {"scan demo.img -", {"--json"}},
        {"erase demo.img --", {"--region", "--yes"}},
        {"erase --yes demo.img --region 0 --", {"--region", "--yes"}},
        // The demo disk: region 0 is its live partition, region 1 the gap.
        {"restore demo.img --region ", {"1"}},
        {"erase demo.img --region ", {"0"}},
        {"erase --region ", {}},
        {"restore missing.img --region ", {}},
        {"drives demo.img ", {"demo.img", "other disk.img"}},
        {"demo new.img ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Complete(c.line), c.offered) << "for: " << c.line;
}

TEST_F(Completion, KnowsEveryCommandAndOptionOfTheUsage) {
    // Programs() always puts mosswick-cli first.
    const Program cli = Programs()[0];
    std::set<std::string> commands{"--help", "--version"};
    for (const UsageLine& usage : UsageOf(cli)) {
        if (usage.command.empty()) continue;
        commands.insert(usage.command);
        const std::set<std::string> options(usage.options.begin(), usage.options.end());
        // After an image and "--", each command must offer exactly the options its usage line
        // names.
        EXPECT_EQ(Complete(usage.command + " demo.img --"), options) << usage.command;
    }
    // An empty line offers every command together with --help and --version.
    EXPECT_EQ(Complete(""), commands);
}

}  // namespace
}  // namespace mosswick::testing
