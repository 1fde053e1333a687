/*
 * Turns the worker's counters into the texts of the progress window and the final report. Rates
 * and times come from bytes done over seconds elapsed. Sizes use binary units. Failures are given
 * by byte offset and by sector range, with 512-byte sectors when the sector size is zero.
 */
#include "app/search_progress_text.h"

#include <algorithm>
#include <cstdio>

#include "app/search_texts.h"

namespace mosswick {
namespace {

// Binary units: a MB here is 1,048,576 bytes.
constexpr double kMB = 1024.0 * 1024.0;
constexpr double kGB = 1024.0 * kMB;
// Too little has been read in too short a time for a rate worth showing.
constexpr double kFirstRateSeconds = 0.2;

std::string Format(const char* pattern, double value) {
    char text[64];
    // Output longer than the buffer is cut off by snprintf.
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

bool RateKnown(std::uint64_t done, double seconds) {
    return done > 0 && seconds >= kFirstRateSeconds;
}

}  // namespace

std::string ProgressText(std::uint64_t done, std::uint64_t total,
                         std::optional<std::uint32_t> mapHundredths) {
    const unsigned percent =
        total == 0
            ? 100u
            : static_cast<unsigned>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    // Truncation and the cap keep 100 for the end: 999 of 1000 bytes is 99.9, shown as 99. A
    // rounding up to 100 while bytes are left is also shown as 99.
    const unsigned shown = done < total && percent >= 100 ? 99u : percent;
    std::string doneText = ByteSizeText(done);
    std::string totalText = ByteSizeText(total);
    // Scales the map's figure by the share done: a map figure of 399 hundredths at 30% done gives
    // 119 hundredths.
    if (mapHundredths && static_cast<double>(total) >= kGB) {
        const double part = static_cast<double>(done) / static_cast<double>(total);
        doneText = HundredthsGbText(
            static_cast<std::uint32_t>(static_cast<double>(*mapHundredths) * part));
        totalText = HundredthsGbText(*mapHundredths);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s / %s (%u%%)", doneText.c_str(), totalText.c_str(), shown);
    return text;
}

std::string GapSizeText(std::uint64_t total, std::optional<std::uint32_t> mapHundredths) {
    return mapHundredths ? HundredthsGbText(*mapHundredths) : ByteSizeText(total);
}

std::string PlaceText(const finder::ReadFailure& failure) {
    return ByteSizeText(failure.offset) + " の位置";
}

std::string SectorsText(const finder::ReadFailure& failure, std::uint32_t sectorSize) {
    // A zero sector size falls back to 512, and a zero length counts as one byte, so the last
    // sector is never before the first. E.g. offset 1073741824, length 4096 and unit 512 give
    // sectors 2097152 to 2097159.
    const std::uint64_t unit = sectorSize == 0 ? 512 : sectorSize;
    const std::uint64_t first = failure.offset / unit;
    const std::uint64_t last =
        (failure.offset + std::max<std::uint64_t>(failure.length, 1) - 1) / unit;
    return "セクタ " + std::to_string(first) + " から " + std::to_string(last) + " まで";
}

std::string FailurePlacesText(const std::vector<finder::ReadFailure>& failures,
                              std::size_t maxPlaces) {
    if (failures.empty()) return search_texts::kNoReadFailures;
    std::string text = std::to_string(failures.size()) + " か所: ";
    for (std::size_t i = 0; i < failures.size() && i < maxPlaces; ++i) {
        if (i > 0) text += "、";
        text += ByteSizeText(failures[i].offset);
    }
    // The suffix tells whether places were left out of the list.
    text += failures.size() > maxPlaces ? " ほかの位置" : " の位置";
    return text;
}

std::string FailureSectorsTip(const std::vector<finder::ReadFailure>& failures,
                              std::uint32_t sectorSize, std::size_t maxLines) {
    std::string tip;
    for (std::size_t i = 0; i < failures.size() && i < maxLines; ++i) {
        if (i > 0) tip += '\n';
        tip += SectorsText(failures[i], sectorSize) + "(" + PlaceText(failures[i]) + ")";
    }
    return tip;
}

std::string RateText(std::uint64_t done, double seconds) {
    if (!RateKnown(done, seconds)) return {};
    // E.g. 262144000 bytes in 2 seconds gives 125.0 MB/s.
    return Format("%.1f MB/s", static_cast<double>(done) / kMB / seconds);
}

std::string TimeLeftText(std::uint64_t done, std::uint64_t total, double seconds) {
    if (!RateKnown(done, seconds)) return {};
    const double rate = static_cast<double>(done) / seconds;
    const double left = done >= total ? 0.0 : static_cast<double>(total - done) / rate;
    // Rounded to the nearest second: 64.6 s becomes 65, which is written with minutes as 約1分05秒.
    const auto whole = static_cast<unsigned long long>(left + 0.5);
    char text[64];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "約%llu時間%02llu分", whole / 3600, whole % 3600 / 60);
    else if (whole >= 60)
        std::snprintf(text, sizeof text, "約%llu分%02llu秒", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "約%llu秒", whole);
    return text;
}

std::string ReadFailureReport(const std::vector<finder::ReadFailure>& failures,
                              std::uint32_t sectorSize,
                              const std::function<std::string(int error)>& systemText,
                              std::size_t maxLines) {
    std::string report = search_texts::kReadFailuresHeading;
    std::size_t shown = 0;
    for (const finder::ReadFailure& failure : failures) {
        // Stops after maxLines lines; a maxLines of zero lists none.
        if (shown == maxLines) break;
        report += "\n" + PlaceText(failure) + "、" + SectorsText(failure, sectorSize) + ": " +
                  systemText(failure.error);
        ++shown;
    }
    // The count of parts left out is formatted into the kReadFailureMore pattern.
    if (shown < failures.size()) {
        char more[64];
        std::snprintf(more, sizeof more, search_texts::kReadFailureMore, failures.size() - shown);
        report += '\n';
        report += more;
    }
    return report;
}

}  // namespace mosswick
