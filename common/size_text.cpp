/*
 * Turns byte counts and hundredths of a gigabyte into the fixed-decimal size texts the windows
 * show, all through one snprintf helper.
 */
#include "common/size_text.h"

#include <cstdio>

namespace mosswick {

namespace {

constexpr double kGB = 1024.0 * 1024.0 * 1024.0;
constexpr double kMB = 1024.0 * 1024.0;

std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

std::string ByteSizeText(std::uint64_t bytes) {
    const auto value = static_cast<double>(bytes);
    // The switch is exact: 2^30 bytes already reads "1.00 GB", while one byte less gives "1024.0
    // MB".
    if (value >= kGB) return Format("%.2f GB", value / kGB);
    return Format("%.1f MB", value / kMB);
}

std::string HundredthsGbText(std::uint32_t hundredths) {
    return Format("%0.2f GB", 0.01 * hundredths);
}

}  // namespace mosswick
