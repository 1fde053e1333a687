// Runs the built mosswick-cli (MOSSWICK_CLI, defined by the test target)
// with a time limit, so a hang fails the test instead of stalling the suite.
#pragma once

#include <string>

#include "tests/support/command_runner.h"

namespace mosswick::testing {

inline constexpr int kTimedOut = 124;  // timeout(1)'s exit status

// `arguments` is shell text: quote paths with Quote(). Runs in `dir` when
// one is given.
inline CommandResult RunCli(const std::string& arguments, const std::string& dir = {}) {
    return RunShell("timeout 60 " + Quote(MOSSWICK_CLI) + " " + arguments, dir);
}

// A digest of a file's bytes, to show that a command changed nothing.
inline std::string Digest(const std::string& path) {
    return RunShell("sha256sum < " + Quote(path)).out;
}

}  // namespace mosswick::testing
