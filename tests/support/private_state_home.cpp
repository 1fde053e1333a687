// Linked into every test program that writes a drive through the device
// operations or runs mosswick-cli: the undo journals those writes keep go
// to a folder of this run's own, never to the user's ~/.local/state. The
// folder is made before main() and removed when the program ends; child
// processes inherit it through XDG_STATE_HOME.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateStateHome {
public:
    PrivateStateHome() {
        std::error_code ec;
        std::string base = std::filesystem::temp_directory_path(ec).string();
        if (base.empty()) base = "/tmp";
        std::string pattern = base + "/mosswick-state-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            // Better no journal at all than the user's real one.
            ::setenv("XDG_STATE_HOME", "/nonexistent/mosswick-test-state", 1);
            ::unsetenv("HOME");
            return;
        }
        path_ = pattern;
        ::setenv("XDG_STATE_HOME", path_.c_str(), 1);
    }
    ~PrivateStateHome() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
};

const PrivateStateHome kStateHome;

}  // namespace
