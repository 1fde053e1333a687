#include <iostream>

#include "cli/commands.h"

namespace mosswick::cli {

int RunScan(const Args&) {
    std::cerr << "mosswick-cli scan: not available yet\n";
    return 2;
}

}  // namespace mosswick::cli
