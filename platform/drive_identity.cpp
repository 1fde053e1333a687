#include "platform/drive_identity.h"

#include <cstdio>

namespace mosswick {

std::string SafeFileName(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) c = '_';
    }
    // "." and ".." are folders, not files.
    if (out.find_first_not_of('.') == std::string::npos) out = "_" + out;
    return out;
}

std::string FileIdentityKey(dev_t device, ino_t inode, std::uint64_t offset) {
    std::string key = "file-" + std::to_string(static_cast<std::uint64_t>(device)) + "-" +
                      std::to_string(static_cast<std::uint64_t>(inode));
    if (offset != 0) key += "-at-" + std::to_string(offset);
    return key;
}

std::string DiskIdentityKey(const std::string& hardwareId, const std::string& kernelName,
                            std::uint32_t signature, std::uint64_t size) {
    char sig[9];
    std::snprintf(sig, sizeof sig, "%08x", signature);
    const std::string name = hardwareId.empty() ? "dev-" + kernelName : hardwareId;
    return SafeFileName("disk-" + name + "-sig-" + sig + "-size-" + std::to_string(size));
}

}  // namespace mosswick
