#include <iostream>

#include "cli/commands.h"

namespace mosswick::cli {

int RunLayout(const Args&) {
    std::cerr << "mosswick-cli layout: not available yet\n";
    return 2;
}

}  // namespace mosswick::cli
