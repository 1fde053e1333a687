/*
 * Routes the word after the program name to its subcommand's runner and returns that runner's exit
 * code. -h, --help and --version go through ParseArgs on their own. No command at all, or an
 * unknown one, prints the usage text on stderr and exits 2.
 */
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "update/elf_version_note.h"

namespace {

// Begins with "usage: " and ends with '\n'; RunProgramOption relies on both when it cuts the text.
constexpr const char* kUsage =
    "usage: mosswick-cli drives [IMAGE...]\n"
    "       mosswick-cli layout DRIVE [--json]\n"
    "       mosswick-cli scan DRIVE [--json]\n"
    "       mosswick-cli search DRIVE --region INDEX [--json]\n"
    "       mosswick-cli restore DRIVE --region INDEX [--offset BYTES [--yes]]\n"
    "       mosswick-cli erase DRIVE --region INDEX [--yes]\n"
    "       mosswick-cli undo DRIVE\n"
    "       mosswick-cli demo PATH\n"
    "       mosswick-cli --help | --version\n"
    "DRIVE is a disk image file or a whole-disk block device (/dev/sdb).\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// The version is the one recorded in this very file, the number the update
// check compares, so the two can never disagree.
int PrintVersion() {
    // An empty string means the version note could not be found.
    const std::string version = mosswick::ReadOwnFileVersion();
    if (version.empty()) {
        std::cerr << "mosswick-cli: this executable carries no version note\n";
        return 1;
    }
    std::cout << "mosswick-cli " << version << '\n';
    return 0;
}

int Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "mosswick-cli: " << problem << '\n';
    std::cerr << kUsage;
    return 2;
}

// The program's own options, in place of a command: the first one given
// answers; any other option, or one given twice, is a usage error.
int RunProgramOption(const std::vector<std::string>& args) {
    // Passes kUsage without its leading "usage: " and its final newline. The length is the full
    // size minus the 7 prefix characters minus 1.
    const std::string_view usage(kUsage);
    const std::string_view prefix = "usage: ";
    mosswick::cli::ParsedArgs parsed;
    if (!mosswick::cli::ParseArgs(
            args, {"-h", "--help", "--version"}, {},
            std::string(usage.substr(prefix.size(), usage.size() - prefix.size() - 1)), parsed))
        return 2;
    // front() is the first option as typed, so "--help --version" prints the usage. A repeated or
    // unknown option never gets this far.
    if (args.front() == "--version") return PrintVersion();
    std::cout << kUsage;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // argc of 1 means only the program name was given.
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    const mosswick::cli::Args args(argv + 2, argv + argc);
    using namespace mosswick::cli;
    if (command == "-h" || command == "--help" || command == "--version")
        return RunProgramOption({argv + 1, argv + argc});
    // The word "help" prints to stdout and exits 0, unlike a usage error.
    if (command == "help") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "drives") return RunDrives(args);
    if (command == "layout") return RunLayout(args);
    if (command == "scan") return RunScan(args);
    if (command == "search") return RunSearch(args);
    if (command == "restore") return RunRestore(args);
    if (command == "erase") return RunErase(args);
    if (command == "undo") return RunUndo(args);
    if (command == "demo") return RunDemo(args);
    return Usage("unknown command " + command);
}
