#include "common/leading_text.h"

#include <cstdint>

namespace mosswick {

namespace {

// Length of the UTF-8 sequence that starts with `lead`; 1 for a stray byte,
// so that malformed text still advances.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

std::uint32_t DecodeAt(const std::string& s, std::size_t pos, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    switch (length) {
        case 2: return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
        case 3: return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        case 4:
            return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) |
                   ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
        default: return byte(0);
    }
}

// Bytes the character takes in code page 932: ASCII and the half-width
// katakana take one, everything else two.
std::size_t Width932(std::uint32_t codePoint) {
    if (codePoint < 0x80) return 1;
    if (codePoint >= 0xFF61 && codePoint <= 0xFF9F) return 1;
    return 2;
}

}  // namespace

std::string LeadingBytes932(const std::string& utf8, std::size_t bytes932) {
    std::size_t pos = 0;
    std::size_t used = 0;
    while (pos < utf8.size()) {
        std::size_t length = SequenceLength(static_cast<unsigned char>(utf8[pos]));
        if (pos + length > utf8.size()) length = 1;
        const std::size_t width = Width932(DecodeAt(utf8, pos, length));
        if (used + width > bytes932) break;
        used += width;
        pos += length;
    }
    return utf8.substr(0, pos);
}

}  // namespace mosswick
