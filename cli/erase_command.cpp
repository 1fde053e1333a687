#include <iostream>

#include "cli/commands.h"

namespace mosswick::cli {

int RunErase(const Args&) {
    std::cerr << "mosswick-cli erase: not available yet\n";
    return 2;
}

}  // namespace mosswick::cli
