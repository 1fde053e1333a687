// What the search window writes: sizes, the rate, the time left and the
// report of the parts of a gap that could not be read. Qt-free, so the
// arithmetic is tested without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/size_text.h"
#include "finder/gap_search.h"

namespace mosswick {

// "1.23 GB / 3.99 GB (30%)". The percentage never shows 100 before the end.
// With `mapHundredths`, the gap's size as the map shows it, a gap of 1 GB
// or more is shown with the map's figure as its total, and the bytes done
// in proportion, so the window and the map never disagree.
std::string ProgressText(std::uint64_t done, std::uint64_t total,
                         std::optional<std::uint32_t> mapHundredths = std::nullopt);

// The gap's size in the window's heading: the map's figure when known.
std::string GapSizeText(std::uint64_t total, std::optional<std::uint32_t> mapHundredths);

// Where a part that could not be read lies: "1.00 GB の位置", the sectors
// it covers, "セクタ 2097152 から 2097159 まで".
std::string PlaceText(const finder::ReadFailure& failure);
std::string SectorsText(const finder::ReadFailure& failure, std::uint32_t sectorSize);

// The parts that could not be read so far, as the progress window lists
// them: "なし", or their count and the places of the first `maxPlaces`
// ("2 か所: 1.00 GB、5.31 GB の位置"); the tooltip names their sectors,
// one line each, at most `maxLines`.
std::string FailurePlacesText(const std::vector<finder::ReadFailure>& failures,
                              std::size_t maxPlaces = 3);
std::string FailureSectorsTip(const std::vector<finder::ReadFailure>& failures,
                              std::uint32_t sectorSize, std::size_t maxLines = 10);

// "123.4 MB/s"; empty before a rate is known.
std::string RateText(std::uint64_t done, double seconds);

// "約1分05秒", "約2時間03分", "約8秒"; empty before a rate is known.
std::string TimeLeftText(std::uint64_t done, std::uint64_t total, double seconds);

// The message shown after a search that met unreadable parts: one line per
// part (its place, its sectors, the system's text for its error), at most
// `maxLines` of them, then how many more there were.
std::string ReadFailureReport(const std::vector<finder::ReadFailure>& failures,
                              std::uint32_t sectorSize,
                              const std::function<std::string(int error)>& systemText,
                              std::size_t maxLines = 10);

}  // namespace mosswick
