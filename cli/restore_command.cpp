#include <iostream>

#include "cli/commands.h"

namespace mosswick::cli {

int RunRestore(const Args&) {
    std::cerr << "mosswick-cli restore: not available yet\n";
    return 2;
}

}  // namespace mosswick::cli
