/*
 * Decides at start-up whether rights suffice, whether an installed copy can relaunch itself
 * through pkexec, or whether it must refuse, and performs that relaunch. CurrentRelaunchSetup
 * gathers the paths, CanRelaunch checks them, and DecideStartRights weighs that against root and
 * image-only runs. RunThroughPkexec forks, runs pkexec on the installed executable with the
 * original arguments, relays pkexec's stderr while keeping its start, and sorts the exit code into
 * ran, dismissed or failed.
 */
#include "app/privileges.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MOSSWICK_INSTALLED_EXE
#define MOSSWICK_INSTALLED_EXE "/usr/local/bin/mosswick"
#endif
#ifndef MOSSWICK_POLKIT_POLICY
#define MOSSWICK_POLKIT_POLICY "/usr/share/polkit-1/actions/org.mosswick.mosswick.policy"
#endif

namespace mosswick {

namespace {

// Returns the first PATH directory holding an executable `program`, or empty; an unset or empty
// PATH falls back to a fixed list, and empty entries such as in "a::b" are skipped.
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

// Falls back to the path as given when it cannot be resolved, so a missing file still compares by
// its text.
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
    // Both sides are resolved, so a symlink to the installed executable counts as that executable.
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

PkexecRun RunThroughPkexec(const RelaunchSetup& setup, const std::vector<std::string>& args) {
    PkexecRun run;
    // The polkit action names the installed path, so that is what we run.
    std::vector<std::string> words{setup.pkexec, setup.installedExe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // pkexec's stderr comes back through a pipe: passed on as it comes, and
    // kept (the first few KiB) to say in a window why pkexec failed.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.error = std::strerror(errno);
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        run.error = std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return run;
    }
    // In the child, stderr goes into the pipe; if execv returns, its error text goes there too,
    // and exit code 127 reads as "could not run".
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::execv(setup.pkexec.c_str(), argv.data());
        const char* why = std::strerror(errno);
        (void)!::write(STDERR_FILENO, why, std::strlen(why));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    constexpr std::size_t kKept = 4096;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes once every process holding the write end as its stderr has ended or
        // closed it.
        if (n <= 0) break;
        (void)!::write(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
        // Only the first kKept bytes are kept for the window; everything is still passed on.
        if (run.error.size() < kKept)
            run.error.append(buffer,
                             std::min(static_cast<std::size_t>(n), kKept - run.error.size()));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal death gives 128 plus its number: SIGTERM (15) gives 143, which counts as ran.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // 126: the user dismissed the password prompt; 127: no authorisation
    // (no agent to ask with, a wrong password) or pkexec could not run.
    // Any other code is the relaunched copy's own.
    run.dismissed = code == 126;
    run.ran = code != 126 && code != 127;
    run.exitCode = code;
    while (!run.error.empty() && (run.error.back() == '\n' || run.error.back() == ' '))
        run.error.pop_back();
    // The text is kept only for failures, the 127 case.
    if (run.ran || run.dismissed) run.error.clear();
    return run;
}

}  // namespace mosswick
