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
    EXPECT_EQ(ReadFailureReport(two, 512, text),
              "検索中に読み取れなかった箇所がありました。検索はその先へ続けました:\n"
              "1.0 MB の位置、セクタ 2048 から 2055 まで: " +
                  io +
                  "\n"
                  "8.0 MB の位置、セクタ 16384 から 16399 まで: " +
                  io);
    // Sectors of 4096 bytes: the same part is one sector.
    EXPECT_NE(
        ReadFailureReport({{1048576, 4096, EIO}}, 4096, text).find("セクタ 256 から 256 まで"),
        std::string::npos);

    std::vector<finder::ReadFailure> many;
    for (std::uint64_t i = 0; i < 13; ++i) many.push_back({i * kMiB, 4096, EIO});
    const std::string report = ReadFailureReport(many, 512, text, 10);
    EXPECT_NE(report.find("9.0 MB の位置"), std::string::npos);   // the tenth
    EXPECT_EQ(report.find("10.0 MB の位置"), std::string::npos);  // the eleventh
    EXPECT_EQ(report.substr(report.rfind('\n') + 1), "ほか 3 か所");
}

TEST(SearchProgressText, ProgressWindowListsPlacesAndUsesTheMapsFigure) {
    EXPECT_EQ(FailurePlacesText({}), "なし");
    const std::vector<finder::ReadFailure> four{
        {kGiB, 4096, EIO}, {2 * kGiB, 4096, EIO}, {3 * kMiB, 512, EIO}, {4 * kGiB, 512, EIO}};
    EXPECT_EQ(FailurePlacesText(four), "4 か所: 1.00 GB、2.00 GB、3.0 MB ほかの位置");
    EXPECT_EQ(FailurePlacesText({four[0]}), "1 か所: 1.00 GB の位置");
    EXPECT_EQ(FailureSectorsTip({four[0], four[2]}, 512),
              "セクタ 2097152 から 2097159 まで(1.00 GB の位置)\n"
              "セクタ 6144 から 6144 まで(3.0 MB の位置)");

    // A gap the map shows as 4.01 GB: the window says the same, halfway.
    EXPECT_EQ(ProgressText(2 * kGiB, 4 * kGiB, 401u), "2.00 GB / 4.01 GB (50%)");
    EXPECT_EQ(GapSizeText(4 * kGiB, 401u), "4.01 GB");
    // Below 1 GB the bytes are shown as they are.
    EXPECT_EQ(ProgressText(8 * kMiB, 16 * kMiB, 1u), "8.0 MB / 16.0 MB (50%)");
    EXPECT_EQ(GapSizeText(16 * kMiB, std::nullopt), "16.0 MB");
}

}  // namespace
}  // namespace mosswick
