/*
 * Converts release public keys between raw bytes and hex text, and parses the key set at build
 * time. Parsing accepts both letter cases while formatting writes lower case.
 */
#include "update/release_key.h"

namespace mosswick {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<ReleaseKey> ParseReleaseKey(std::string_view hex) {
    ReleaseKey key{};
    // Exactly 64 digits are required; no whitespace or prefix is skipped.
    if (hex.size() != 2 * key.size()) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "a7" gives high 10 and low 7, which is 0xA7.
        key[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return key;
}

std::string FormatReleaseKey(const ReleaseKey& key) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : key) {
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

std::optional<ReleaseKey> BuiltInReleaseKey() {
    return ParseReleaseKey(MOSSWICK_RELEASE_PUBLIC_KEY);
}

}  // namespace mosswick
