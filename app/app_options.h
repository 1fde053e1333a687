// The command line of the mosswick application, read with Qt's parser:
// "--select 1" and "--select=1" are the same, "--" ends the options, and an
// option given twice is a usage error, as in mosswick-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mosswick {

struct AppOptions {
    std::vector<std::string> images;        // empty: the machine's disks
    bool demo = false;                      // write the demo image and open it
    std::optional<std::string> screenshot;  // save the dialog as this PNG and exit
    std::optional<int> select;              // region to click before the screenshot
    bool help = false;
    bool version = false;
};

// false with `error` set on a usage error.
bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& out, std::string& error);

std::string AppUsage();

}  // namespace mosswick
