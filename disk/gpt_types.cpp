/*
 * Converts the fields of a GPT entry between their on-disk form and text. GUIDs go between 16
 * stored bytes and 36-character hex text, and the UTF-16LE name field goes to and from UTF-8.
 * GuidText and GuidFromText share one byte-order table, so text made by GuidText parses back to
 * the same 16 bytes. Names decode surrogate pairs on the way in and build them on the way out, and
 * the private UTF-8 helpers do the byte work.
 */
#include "disk/gpt_types.h"

#include <array>
#include <cstring>
#include <vector>

namespace mosswick {

namespace {

// Byte n of a GUID as its text shows it, at this place of the 16 bytes on
// disk: the first three groups little-endian, the last two as written.
constexpr std::array<std::size_t, 16> kTextOrder = {3, 2, 1,  0,  5,  4,  7,  6,
                                                    8, 9, 10, 11, 12, 13, 14, 15};

// Any character that is not hex gives -1, and GuidFromText rejects the text on that.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// These are the dash positions of the 8-4-4-4-12 form. Hex pairs fill every other position, so a
// pair never straddles a dash.
bool DashAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

constexpr char32_t kReplacement = 0xFFFD;

// Callers pass only code points up to U+10FFFF, so four bytes always suffice. For example, U+00E9
// becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next character of `text` from `at` on (advanced past it); U+FFFD
// for a byte that starts no well-formed UTF-8 sequence.
char32_t NextUtf8(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    // A sequence cut off by the end of the text uses up only its lead byte, so the bytes after it
    // are decoded on their own.
    if (at + length > text.size()) {
        ++at;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A bad continuation byte also skips just the lead byte. The stray byte then gets its own
        // U+FFFD, or is decoded if it is ASCII.
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    // Here the whole sequence is consumed. An overlong form such as C0 80, which decodes to 0 and
    // is below its minimum 0x80, becomes U+FFFD, as do surrogates and values above U+10FFFF.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    return c;
}

}  // namespace

std::string GuidText(const Guid& guid) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    // n walks the bytes in text order. For example, the first two hex digits come from stored byte
    // 3.
    for (std::size_t n = 0; n < 16; ++n) {
        if (n == 4 || n == 6 || n == 8 || n == 10) text += '-';
        const std::uint8_t b = guid.bytes[kTextOrder[n]];
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

std::optional<Guid> GuidFromText(std::string_view text) {
    // 36 is 32 hex digits plus four dashes. With the dashes at fixed places, the loop fills
    // exactly 16 bytes, and i + 1 never passes the end.
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> inOrder{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (DashAt(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        inOrder[n++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    Guid guid;
    // This is the inverse of GuidText's mapping, which puts the first three groups back into
    // little-endian order.
    for (std::size_t k = 0; k < 16; ++k) guid.bytes[kTextOrder[k]] = inOrder[k];
    return guid;
}

Guid GuidAt(const std::uint8_t (&bytes)[16]) {
    Guid guid;
    std::memcpy(guid.bytes.data(), bytes, 16);
    return guid;
}

void PutGuid(std::uint8_t (&bytes)[16], const Guid& guid) {
    std::memcpy(bytes, guid.bytes.data(), 16);
}

std::string GptNameText(const LeU16 (&units)[kGptNameUnits]) {
    std::string text;
    for (std::size_t i = 0; i < kGptNameUnits; ++i) {
        const char32_t unit = units[i].get();
        if (unit == 0) break;
        // A high surrogate followed by a low one forms one character. For example, D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate in the last unit cannot pair
        // and falls through to U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < kGptNameUnits) {
            const char32_t low = units[i + 1].get();
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(text, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return text;
}

void PutGptName(LeU16 (&units)[kGptNameUnits], std::string_view text) {
    std::vector<std::uint16_t> encoded;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = NextUtf8(text, at);
        const std::size_t needed = c >= 0x10000 ? 2 : 1;
        // Encoding stops at the first character that does not fit whole, so a surrogate pair is
        // never split. Any shorter characters after it are dropped too.
        if (encoded.size() + needed > kGptNameUnits) break;
        if (c >= 0x10000) {
            encoded.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            encoded.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            encoded.push_back(static_cast<std::uint16_t>(c));
        }
    }
    // The rest of the field is zero-filled. A name that fills every unit has no NUL, which
    // GptNameText accepts because its loop is bounded by the field size.
    for (std::size_t i = 0; i < kGptNameUnits; ++i)
        units[i].set(i < encoded.size() ? encoded[i] : std::uint16_t{0});
}

}  // namespace mosswick
