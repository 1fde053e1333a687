// Running the real tools (sfdisk, mkfs, fsck, mtools, our own programs)
// from tests: one way to run a command and see what it said.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace mosswick::testing {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string Describe() const {
        return "exit " + std::to_string(exitCode) + "\n--- stdout\n" + out + "--- stderr\n" + err;
    }
};

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Single-quotes `s` for the shell.
inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `command` with bash, in `dir` when one is given, stdin from
// /dev/null, capturing both streams.
inline CommandResult RunShell(const std::string& command, const std::string& dir = {}) {
    TempDir capture;
    const std::string out = capture / "out";
    const std::string err = capture / "err";
    const std::string inDir = dir.empty() ? std::string() : "cd " + Quote(dir) + " && ";
    const int status = std::system(
        (inDir + "bash -c " + Quote(command) + " </dev/null >" + Quote(out) + " 2>" + Quote(err))
            .c_str());
    CommandResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFileText(out);
    result.err = ReadFileText(err);
    return result;
}

// The same for a test that only asks whether it worked: both streams go
// to `output`.
inline bool Shell(const std::string& command, std::string* output = nullptr) {
    const CommandResult r = RunShell(command);
    if (output) *output = r.out + r.err;
    return r.exitCode == 0;
}

inline bool HaveTool(const std::string& name) {
    return RunShell("command -v " + name).exitCode == 0;
}

// The tools of `tools` that are not installed, as a reason to skip; empty
// when all are there.
inline std::string MissingTools(const std::vector<std::string>& tools) {
    std::string missing;
    for (const auto& tool : tools)
        if (!HaveTool(tool)) missing += (missing.empty() ? "" : ", ") + tool;
    return missing;
}

}  // namespace mosswick::testing
