// Sizes as every window and message writes them. GB and MB are 2^30 and
// 2^20 bytes, as the map counts them.
#pragma once

#include <cstdint>
#include <string>

namespace mosswick {

// GB with two decimals from 1 GB on, MB with one decimal below: "3.99 GB",
// "16.0 MB".
std::string ByteSizeText(std::uint64_t bytes);

// A region's size as the map shows it: `hundredths` of a GB, "0.06 GB".
std::string HundredthsGbText(std::uint32_t hundredths);

}  // namespace mosswick
