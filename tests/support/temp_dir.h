// A folder of the test's own under $TMPDIR (or /tmp), removed with
// everything in it when the object goes. Every test that makes files makes
// them in one of these, never at a fixed path another run could share.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace mosswick::testing {

class TempDir {
public:
    // Under `parent`, or the system's temporary folder; its name starts
    // with `prefix`. Path() is empty when the folder could not be made.
    explicit TempDir(const std::string& parent = {}, const std::string& prefix = "mosswick-test-") {
        std::error_code ec;
        const std::string base =
            parent.empty() ? std::filesystem::temp_directory_path(ec).string() : parent;
        std::string pattern = (base.empty() ? std::string("/tmp") : base) + "/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }
    // Keeps the folder: something else removes it.
    void Release() { path_.clear(); }

private:
    std::string path_;
};

}  // namespace mosswick::testing
