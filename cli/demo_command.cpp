// mosswick-cli demo PATH: writes the demo disk (a live FAT32 partition and a
// deleted one behind it) to PATH, for trying the tool without a real disk.
#include <iostream>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "platform/demo_image.h"

namespace mosswick::cli {

namespace {
constexpr const char* kUsage = "mosswick-cli demo PATH";
}  // namespace

int RunDemo(const Args& args) {
    ParsedArgs parsed;
    if (!ParseArgs(args, {}, {}, kUsage, parsed)) return 2;
    if (parsed.words.size() != 1)
        return UsageError(parsed.words.empty() ? "demo needs a PATH" : "demo takes one PATH",
                          kUsage);
    std::string error;
    if (!WriteDemoImage(parsed.words[0], error)) {
        PrintCliError(error);
        return 1;
    }
    std::cout << "Wrote the demo disk " << parsed.words[0]
              << ": partition 0 is live, the volume behind it lost its table entry.\n"
                 "Try: mosswick-cli scan "
              << parsed.words[0] << '\n';
    return 0;
}

}  // namespace mosswick::cli
