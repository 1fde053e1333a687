/*
 * Builds the identity keys that name undo-journal files. File keys are made only of digits, fixed
 * words, '.' and '-'; disk keys go through SafeFileName.
 */
#include "platform/drive_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace mosswick {

std::string SafeFileName(const std::string& text) {
    std::string out = text;
    // Works byte by byte, so each byte of a multi-byte character becomes its own '_'.
    for (char& c : out) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) c = '_';
    }
    // "." and ".." are folders, not files.
    if (out.find_first_not_of('.') == std::string::npos) out = "_" + out;
    return out;
}

int FileIdentityKey(int dirFd, const char* path, std::uint64_t offset, std::string& key) {
    struct statx st {};
    // An empty path makes statx look at dirFd itself.
    const int flags = path[0] == '\0' ? AT_EMPTY_PATH : 0;
    if (::statx(dirFd, path, flags, STATX_INO | STATX_BTIME, &st) != 0) return errno;
    key = "file-" + std::to_string(st.stx_dev_major) + "." + std::to_string(st.stx_dev_minor) +
          "-" + std::to_string(st.stx_ino);
    // Birth time is added only when the file system reported it in the mask.
    if (st.stx_mask & STATX_BTIME)
        key += "-born-" + std::to_string(st.stx_btime.tv_sec) + "." +
               std::to_string(st.stx_btime.tv_nsec);
    if (offset != 0) key += "-at-" + std::to_string(offset);
    return 0;
}

std::string DiskIdentityKey(const std::string& hardwareId, const std::string& kernelName,
                            std::uint32_t signature, std::uint64_t size) {
    char sig[9];
    // %08x pads to eight hex digits, so 0x1a2b gives 00001a2b; sig holds those eight and the
    // terminator.
    std::snprintf(sig, sizeof sig, "%08x", signature);
    const std::string name = hardwareId.empty() ? "dev-" + kernelName : hardwareId;
    return SafeFileName("disk-" + name + "-sig-" + sig + "-size-" + std::to_string(size));
}

}  // namespace mosswick
