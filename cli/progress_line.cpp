/*
 * ProgressLine decides once, at construction, whether stderr is a terminal. Update then redraws
 * one carriage-return line at most every 250 ms, and Clear wipes it.
 */
#include "cli/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace mosswick::cli {
namespace {

constexpr auto kEvery = std::chrono::milliseconds(250);
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;

std::string Clock(double seconds) {
    // Rounds to the nearest second: 125.6 s becomes "2:06".
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(std::string what)
    : enabled_(::isatty(STDERR_FILENO) == 1),
      what_(std::move(what)),
      start_(std::chrono::steady_clock::now()),
      lastShown_(start_) {}

void ProgressLine::Update(std::uint64_t done, std::uint64_t total) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call always draws. Later calls are throttled, except the one that reaches total,
    // so the final figure is shown.
    if (shown_ && now - lastShown_ < kEvery && done < total) return;
    lastShown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The rate is 0 at the very start, and then no "left" time is printed.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const double percent =
        total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0;
    const std::string left =
        rate > 0 ? Clock(static_cast<double>(total - done) / rate) + " left" : "";
    // ESC[K erases the rest of the line, so a shorter line leaves no tail of the longer one.
    std::fprintf(stderr, "\r%s: %.2f of %.2f GiB (%.0f%%), %.0f MiB/s, %s\x1b[K", what_.c_str(),
                 static_cast<double>(done) / kGiB, static_cast<double>(total) / kGiB, percent,
                 rate / kMiB, left.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::Clear() {
    if (!enabled_ || !shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace mosswick::cli
