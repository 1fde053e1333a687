// The application object: the single-copy rule, administrator rights, the
// main dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mosswick {

class SingleInstanceLock;
struct AppOptions;

class MosswickApp {
public:
    MosswickApp();
    ~MosswickApp();

    // Runs the whole program; returns the process's exit code. A second copy
    // returns 0 at once, before any window or display connection.
    int InitInstance(int argc, char** argv);

private:
    // Everything after the lock and the rights check: the windows.
    int RunWindows(char* argv0, const AppOptions& options, bool rightsMissing,
                   const std::string& relaunchError);

    // Held until the process ends.
    std::unique_ptr<SingleInstanceLock> m_hSingleInstance;
    std::vector<std::string> m_args;
};

}  // namespace mosswick
