// What the search window writes: sizes, progress, rate, time left, and the
// report of the parts of a gap that could not be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app/search_progress_text.h"

namespace mosswick {
namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

TEST(SearchProgressText, ProgressRateAndTimeLeft) {
    struct Case {
        std::uint64_t done, total;
        double seconds;
        const char* progress;
        const char* rate;  // "" and "": not known yet
        const char* left;
    };
    const Case cases[] = {
        {0, 4 * kGiB, 0.0, "0.0 MB / 4.00 GB (0%)", "", ""},
        {kGiB, 4 * kGiB, 10.0, "1.00 GB / 4.00 GB (25%)", "102.4 MB/s", "約30秒"},
        {512 * kMiB, 20 * kGiB, 5.0, "512.0 MB / 20.00 GB (2%)", "102.4 MB/s", "約3分15秒"},
        {kGiB, 1000 * kGiB, 10.0, "1.00 GB / 1000.00 GB (0%)", "102.4 MB/s", "約2時間46分"},
        // Never 100 % before the end, and a rate only after a fair start.
        {4 * kGiB - 512, 4 * kGiB, 40.0, "4.00 GB / 4.00 GB (99%)", "102.4 MB/s", "約0秒"},
        {16 * kMiB, 16 * kMiB, 0.1, "16.0 MB / 16.0 MB (100%)", "", ""},
        {0, 0, 1.0, "0.0 MB / 0.0 MB (100%)", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(ProgressText(c.done, c.total), c.progress);
        EXPECT_EQ(RateText(c.done, c.seconds), c.rate);
        EXPECT_EQ(TimeLeftText(c.done, c.total, c.seconds), c.left);
    }
    EXPECT_EQ(ByteSizeText(kGiB - 1), "1024.0 MB");
    EXPECT_EQ(ByteSizeText(kGiB), "1.00 GB");
}

TEST(SearchProgressText, ReadFailureReportNamesEachPartAndCountsTheRest) {
    const auto text = [](int error) { return std::string(std::strerror(error)); };
    const std::vector<finder::ReadFailure> two{{1048576, 4096, EIO}, {8388608, 8192, EIO}};
    const std::string io = std::strerror(EIO);
    EXPECT_EQ(ReadFailureReport(two, text),
              "検索中に読み取れなかった箇所がありました。検索はその先へ続けました:\n"
              "バイト 1048576 から 1052672 まで: " +
                  io +
                  "\n"
                  "バイト 8388608 から 8396800 まで: " +
                  io);

    std::vector<finder::ReadFailure> many;
    for (std::uint64_t i = 0; i < 13; ++i) many.push_back({i * 8192, 4096, EIO});
    const std::string report = ReadFailureReport(many, text, 10);
    EXPECT_NE(report.find("バイト 73728 から 77824 まで"), std::string::npos);  // the tenth
    EXPECT_EQ(report.find("バイト 81920 "), std::string::npos);                 // the eleventh
    EXPECT_EQ(report.substr(report.rfind('\n') + 1), "ほか 3 か所");
}

}  // namespace
}  // namespace mosswick
