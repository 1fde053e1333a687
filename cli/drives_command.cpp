#include <iostream>

#include "cli/commands.h"

namespace mosswick::cli {

int RunDrives(const Args&) {
    std::cerr << "mosswick-cli drives: not available yet\n";
    return 2;
}

}  // namespace mosswick::cli
