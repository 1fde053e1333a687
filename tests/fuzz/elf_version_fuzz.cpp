// Fuzzes the ELF readers the update check runs on a download: the version
// note reader and the check that a file is this machine's executable.
//
// Input: the file's bytes. Besides "no crash, no hang, no read outside the
// input" (AddressSanitizer), it checks:
//   - a version found is four decimal numbers of 0 to 65535, "a.b.c.d";
//   - the result does not depend on bytes past the file's end: reading a
//     copy that has more bytes after it, but is given with its own length,
//     gives the same answer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "update/elf_executable.h"
#include "update/elf_version_note.h"

using namespace mosswick;

namespace {

void CheckAt(bool condition, const char* what, int line) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
    std::abort();
}
#define Check(condition) CheckAt((condition), #condition, __LINE__)

bool IsVersionText(const std::string& text) {
    unsigned parts[4];
    char rest = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &rest) != 4)
        return false;
    for (unsigned part : parts)
        if (part > 65535) return false;
    return text.size() <= 23;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> file(data, size);
    const std::string version = ElfVersionOf(file);
    Check(version.empty() || IsVersionText(version));
    const ElfExecutableCheck check = CheckElfExecutable(file);

    // The same bytes with garbage after them, read as the same length.
    std::vector<unsigned char> longer(file.begin(), file.end());
    longer.resize(size + 4096, 0xA5);
    const std::span<const unsigned char> same(longer.data(), size);
    Check(ElfVersionOf(same) == version);
    Check(CheckElfExecutable(same) == check);
    return 0;
}
