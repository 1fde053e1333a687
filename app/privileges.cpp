#include "app/privileges.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#ifndef MOSSWICK_INSTALLED_EXE
#define MOSSWICK_INSTALLED_EXE "/usr/local/bin/mosswick"
#endif
#ifndef MOSSWICK_POLKIT_POLICY
#define MOSSWICK_POLKIT_POLICY "/usr/share/polkit-1/actions/org.mosswick.mosswick.policy"
#endif

namespace mosswick {

namespace {

std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t colon = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

std::string Resolved(const std::string& path) {
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical.string();
}

}  // namespace

StartRights DecideStartRights(bool isRoot, bool opensImagesOnly, bool canRelaunch) {
    if (isRoot || opensImagesOnly) return StartRights::Enough;
    return canRelaunch ? StartRights::Relaunch : StartRights::Refuse;
}

bool CanRelaunch(const RelaunchSetup& setup) {
    if (setup.pkexec.empty() || setup.selfExe.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::exists(setup.policyFile, ec)) return false;
    return Resolved(setup.selfExe) == Resolved(setup.installedExe);
}

RelaunchSetup CurrentRelaunchSetup() {
    RelaunchSetup setup;
    setup.pkexec = FindInPath("pkexec");
    setup.selfExe = Resolved("/proc/self/exe");
    setup.installedExe = MOSSWICK_INSTALLED_EXE;
    setup.policyFile = MOSSWICK_POLKIT_POLICY;
    return setup;
}

void RelaunchThroughPkexec(const RelaunchSetup& setup, const std::vector<std::string>& args,
                           std::string& error) {
    // The polkit action names the installed path, so that is what we run.
    std::vector<std::string> words{setup.pkexec, setup.installedExe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(setup.pkexec.c_str(), argv.data());
    error = std::strerror(errno);
}

}  // namespace mosswick
