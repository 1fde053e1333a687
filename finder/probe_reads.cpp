/*
 * Shared helpers for the probers. Arithmetic saturates to kNowhere, and reads come back whole or
 * not at all, so a nonsense field fails as a read past the end. The file also decides whether a
 * boot sector is a backup copy and turns label fields into UTF-8.
 */
#include "finder/probe_reads.h"

#include <cerrno>

namespace mosswick::finder {

std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    // On overflow the result is kNowhere, e.g. 2^40 * 2^30. Later SatAdd calls keep that value,
    // and ReadExactly reports it as PastEnd.
    return __builtin_mul_overflow(a, b, &product) ? kNowhere : product;
}

std::uint64_t SatAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kNowhere : sum;
}

bool IsPowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool IsPowerOfTwoIn(std::uint64_t value, std::uint64_t low, std::uint64_t high) {
    return IsPowerOfTwo(value) && value >= low && value <= high;
}

ReadBytes ReadExactly(SectorReader& reader, std::uint64_t offset, std::size_t size) {
    ReadBytes read;
    // Rounds up to whole 512-byte sectors, e.g. 8 bytes reads 512; the extra is cut off before
    // returning.
    const std::size_t whole = (size + 511) / 512 * 512;
    // Compares against size - offset only after offset < size holds, so nothing can wrap.
    if (offset >= reader.Size() || whole > reader.Size() - offset) {
        read.outcome = ReadBytes::Outcome::PastEnd;
        return read;
    }
    read.bytes.resize(whole);
    std::size_t done = 0;
    int error = reader.ReadAt(offset, read.bytes, done);
    // One retry for an interrupted or would-block read; a second such error counts as Failed.
    if (error == EINTR || error == EAGAIN) error = reader.ReadAt(offset, read.bytes, done);
    // A short read with no error is reported as PastEnd. Bytes are cleared on any failure, so a
    // caller never sees a partial buffer.
    if (error != 0 || done < size) {
        read.outcome = error == 0 ? ReadBytes::Outcome::PastEnd : ReadBytes::Outcome::Failed;
        read.error = error;
        read.bytes.clear();
        return read;
    }
    read.bytes.resize(size);
    read.outcome = ReadBytes::Outcome::Read;
    return read;
}

bool StartsWith(std::span<const std::byte> bytes, std::initializer_list<std::uint8_t> expected,
                std::initializer_list<std::uint8_t> mask) {
    if (bytes.size() < expected.size()) return false;
    std::size_t i = 0;
    for (std::uint8_t want : expected) {
        // Bytes past the mask's length are compared whole.
        const std::uint8_t bits = i < mask.size() ? mask.begin()[i] : 0xFF;
        if ((std::to_integer<std::uint8_t>(bytes[i]) & bits) != (want & bits)) return false;
        ++i;
    }
    return true;
}

bool IsBackupCopy(std::uint64_t offset, std::uint64_t distance, CheckState here, CheckState behind,
                  std::optional<std::uint64_t> recordedStart) {
    // With distance 0, or an offset nearer the drive's start than distance, there is no place
    // behind to be a copy of.
    if (distance == 0 || offset < distance) return false;
    const bool hereHolds = here == CheckState::Passed;
    const bool behindHolds = behind == CheckState::Passed;
    // When exactly one check passed, it decides. Here Failed and behind Passed gives true;
    // NotChecked counts as not passed.
    if (hereHolds != behindHolds) return behindHolds;
    // When both or neither passed, the sector is a copy only if the recorded start lies exactly
    // distance back. Without a recorded start, it is its own volume's start.
    return recordedStart && *recordedStart == offset - distance && *recordedStart != offset;
}

std::string Utf8FromUtf16(std::span<const std::uint16_t> units) {
    std::string text;
    auto put = [&text](std::uint32_t cp) {
        if (cp < 0x80) {
            text += static_cast<char>(cp);
        } else if (cp < 0x800) {
            text += static_cast<char>(0xC0 | (cp >> 6));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            text += static_cast<char>(0xE0 | (cp >> 12));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (cp >> 18));
            text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t unit = units[i];
        // A NUL unit ends the text, since label fields are NUL-padded.
        if (unit == 0) break;
        // A high surrogate followed by a low one forms one code point, e.g. D83D DE00 gives
        // 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            put(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            put(0xFFFD);  // a lone surrogate
        } else {
            put(unit);
        }
    }
    return text;
}

std::string TrimmedAscii(std::string_view field) {
    std::string text;
    for (char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        // NUL becomes a blank so that trailing NULs are trimmed with trailing spaces.
        text += byte >= 0x20 && byte < 0x7F ? c : (byte == 0 ? ' ' : '?');
    }
    const std::size_t last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

std::string Utf8Field(std::string_view field) {
    field = field.substr(0, field.find('\0'));
    std::string text;
    for (std::size_t i = 0; i < field.size();) {
        const auto lead = static_cast<unsigned char>(field[i]);
        // Lead bytes C0, C1, F5 and above, and stray continuation bytes, get length 0 and become
        // '?'.
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        bool whole = length != 0 && i + length <= field.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(field[i + k]) & 0xC0) == 0x80;
        if (whole && length > 2) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            const auto second = static_cast<unsigned char>(field[i + 1]);
            whole = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0) &&
                    !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
        }
        // Control bytes are replaced too. Each bad byte gives one '?', and the scan resumes at the
        // next byte.
        if (whole && lead >= 0x20 && lead != 0x7F) {
            text.append(field.substr(i, length));
            i += length;
        } else {
            text += '?';
            ++i;
        }
    }
    return text;
}

}  // namespace mosswick::finder
