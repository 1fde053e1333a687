// What the search window writes: sizes, the rate, the time left and the
// report of the parts of a gap that could not be read. Qt-free, so the
// arithmetic is tested without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "finder/gap_search.h"

namespace mosswick {

// GB (2^30 bytes, as the map counts them) with two decimals from 1 GB on,
// MB (2^20) with one decimal below: "3.99 GB", "16.0 MB".
std::string ByteSizeText(std::uint64_t bytes);

// "1.23 GB / 3.99 GB (30%)". The percentage never shows 100 before the end.
std::string ProgressText(std::uint64_t done, std::uint64_t total);

// "123.4 MB/s"; empty before a rate is known.
std::string RateText(std::uint64_t done, double seconds);

// "約1分05秒", "約2時間03分", "約8秒"; empty before a rate is known.
std::string TimeLeftText(std::uint64_t done, std::uint64_t total, double seconds);

// The message shown after a search that met unreadable parts: one line per
// part (bytes from, to, the system's text for its error), at most
// `maxLines` of them, then how many more there were.
std::string ReadFailureReport(const std::vector<finder::ReadFailure>& failures,
                              const std::function<std::string(int error)>& systemText,
                              std::size_t maxLines = 10);

}  // namespace mosswick
