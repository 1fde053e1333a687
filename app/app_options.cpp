#include "app/app_options.h"

#include <charconv>

namespace mosswick {

namespace {

bool ParseIndex(const std::string& text, int& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && out >= 0;
}

}  // namespace

bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& out, std::string& error) {
    out = AppOptions{};
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            out.images.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (arg == "--demo") {
            out.demo = true;
        } else if (arg == "--screenshot") {
            std::string file;
            if (!value(file)) return false;
            out.screenshot = file;
        } else if (arg == "--select") {
            std::string text;
            if (!value(text)) return false;
            int index = 0;
            if (!ParseIndex(text, index)) {
                error = "--select needs a region index (0, 1, 2, ...), not \"" + text + "\"";
                return false;
            }
            out.select = index;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (out.demo && !out.images.empty()) {
        error = "--demo opens the demo image; give either --demo or image files";
        return false;
    }
    if (out.select && !out.screenshot) {
        error = "--select is used with --screenshot";
        return false;
    }
    return true;
}

std::string AppUsage() {
    return "usage: mosswick                 the machine's disks (needs administrator rights)\n"
           "       mosswick IMAGE...        these disk-image files\n"
           "       mosswick --demo          a demo image in a temporary folder\n"
           "       mosswick --screenshot FILE [--select INDEX] [IMAGE...|--demo]\n"
           "                                save the dialog as a PNG (after a click in the\n"
           "                                middle of region INDEX) and exit\n"
           "       mosswick --help | --version\n";
}

}  // namespace mosswick
