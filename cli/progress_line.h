// Progress of a long read on stderr, one line rewritten in place, only when
// stderr is a terminal: piped or logged output stays free of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace mosswick::cli {

class ProgressLine {
public:
    explicit ProgressLine(std::string what);
    ~ProgressLine() { Finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Bytes done of `total`, with the rate and the time left; at most a few
    // times a second.
    void Update(std::uint64_t done, std::uint64_t total);
    // Clears the line, so that a message can be printed in its place.
    void Clear();
    void Finish() { Clear(); }

private:
    bool enabled_;
    std::string what_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
    bool shown_ = false;
};

}  // namespace mosswick::cli
