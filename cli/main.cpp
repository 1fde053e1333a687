#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

int Usage() {
    std::cerr << "usage: mosswick-cli drives [IMAGE...]\n"
                 "       mosswick-cli layout DRIVE [--json]\n"
                 "       mosswick-cli scan DRIVE [--json]\n"
                 "       mosswick-cli restore DRIVE --region INDEX\n"
                 "       mosswick-cli erase DRIVE --region INDEX [--yes]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    const mosswick::cli::Args args(argv + 2, argv + argc);
    using namespace mosswick::cli;
    if (command == "drives") return RunDrives(args);
    if (command == "layout") return RunLayout(args);
    if (command == "scan") return RunScan(args);
    if (command == "restore") return RunRestore(args);
    if (command == "erase") return RunErase(args);
    return Usage();
}
