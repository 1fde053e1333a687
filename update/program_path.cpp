#include "update/program_path.h"

#include <unistd.h>

#include <vector>

namespace mosswick {
namespace {

std::string ReadOwnExecutableLink() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (std::size_t(n) < buffer.size()) return std::string(buffer.data(), std::size_t(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

const std::string& ProgramPath() {
    static const std::string path = ReadOwnExecutableLink();
    return path;
}

namespace {
// Taken while the program starts (static initialisation, before main), so
// that no update of this run can have moved the file yet.
[[maybe_unused]] const bool g_programPathTaken = !ProgramPath().empty();
}  // namespace

}  // namespace mosswick
