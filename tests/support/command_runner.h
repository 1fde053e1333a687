// Test helpers for driving the real tools (sfdisk, fsck.fat, mtools, our
// own binary) on images in a temporary folder.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mosswick::testing {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string Describe() const {
        return "exit " + std::to_string(exitCode) + "\n--- stdout\n" + out + "--- stderr\n" + err;
    }
};

inline std::string ReadFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Single-quotes `s` for /bin/sh.
inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A folder under $TMPDIR that is removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mosswick-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs `command` with /bin/sh, stdin from /dev/null, capturing both streams.
inline CommandResult RunShell(const std::string& command) {
    TempDir capture;
    const std::string out = capture / "out";
    const std::string err = capture / "err";
    const int status =
        std::system(("( " + command + " ) </dev/null >" + Quote(out) + " 2>" + Quote(err)).c_str());
    CommandResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFileText(out);
    result.err = ReadFileText(err);
    return result;
}

inline bool HaveTool(const std::string& name) {
    return RunShell("command -v " + name).exitCode == 0;
}

// Makes a sparse file of `bytes` and, when `script` is not empty, writes an
// MBR layout into it with sfdisk.
inline CommandResult MakeImage(const std::string& path, std::uint64_t bytes,
                               const std::string& script) {
    CommandResult r = RunShell("truncate -s " + std::to_string(bytes) + " " + Quote(path));
    if (r.exitCode != 0 || script.empty()) return r;
    return RunShell("printf '%s' " + Quote(script) + " | sfdisk --no-reread --no-tell-kernel -q " +
                    Quote(path));
}

// Copies `sectors` sectors at `start` out of an image into their own file.
inline CommandResult ExtractVolume(const std::string& image, std::uint64_t start,
                                   std::uint64_t sectors, const std::string& volume) {
    return RunShell("dd if=" + Quote(image) + " of=" + Quote(volume) +
                    " bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(start * 512) +
                    " count=" + std::to_string(sectors * 512) + " conv=sparse status=none");
}

}  // namespace mosswick::testing
