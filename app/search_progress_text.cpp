#include "app/search_progress_text.h"

#include <cstdio>

#include "app/search_texts.h"

namespace mosswick {
namespace {

constexpr double kGB = 1024.0 * 1024.0 * 1024.0;
constexpr double kMB = 1024.0 * 1024.0;
// Too little has been read in too short a time for a rate worth showing.
constexpr double kFirstRateSeconds = 0.2;

std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

bool RateKnown(std::uint64_t done, double seconds) {
    return done > 0 && seconds >= kFirstRateSeconds;
}

}  // namespace

std::string ByteSizeText(std::uint64_t bytes) {
    const auto value = static_cast<double>(bytes);
    if (value >= kGB) return Format("%.2f GB", value / kGB);
    return Format("%.1f MB", value / kMB);
}

std::string ProgressText(std::uint64_t done, std::uint64_t total) {
    const unsigned percent =
        total == 0
            ? 100u
            : static_cast<unsigned>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    const unsigned shown = done < total && percent >= 100 ? 99u : percent;
    char text[96];
    std::snprintf(text, sizeof text, "%s / %s (%u%%)", ByteSizeText(done).c_str(),
                  ByteSizeText(total).c_str(), shown);
    return text;
}

std::string RateText(std::uint64_t done, double seconds) {
    if (!RateKnown(done, seconds)) return {};
    return Format("%.1f MB/s", static_cast<double>(done) / kMB / seconds);
}

std::string TimeLeftText(std::uint64_t done, std::uint64_t total, double seconds) {
    if (!RateKnown(done, seconds)) return {};
    const double rate = static_cast<double>(done) / seconds;
    const double left = done >= total ? 0.0 : static_cast<double>(total - done) / rate;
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
                              const std::function<std::string(int error)>& systemText,
                              std::size_t maxLines) {
    std::string report = search_texts::kReadFailuresHeading;
    std::size_t shown = 0;
    for (const finder::ReadFailure& failure : failures) {
        if (shown == maxLines) break;
        char line[128];
        std::snprintf(line, sizeof line, "\nバイト %llu から %llu まで: ",
                      static_cast<unsigned long long>(failure.offset),
                      static_cast<unsigned long long>(failure.offset + failure.length));
        report += line;
        report += systemText(failure.error);
        ++shown;
    }
    if (shown < failures.size()) {
        char more[64];
        std::snprintf(more, sizeof more, search_texts::kReadFailureMore, failures.size() - shown);
        report += '\n';
        report += more;
    }
    return report;
}

}  // namespace mosswick
