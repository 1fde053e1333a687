// Administrator rights at start-up.
//
// Block devices need root; image files only need their file permissions.
// Started without root on the machine's disks, an installed copy relaunches
// itself through pkexec (the polkit action ships with it); a copy that is
// not installed says that it needs administrator rights.
#pragma once

#include <string>
#include <vector>

namespace mosswick {

enum class StartRights { Enough, Relaunch, Refuse };

StartRights DecideStartRights(bool isRoot, bool opensImagesOnly, bool canRelaunch);

struct RelaunchSetup {
    std::string pkexec;        // the pkexec program; empty when not found
    std::string selfExe;       // this executable, resolved
    std::string installedExe;  // where `cmake --install` puts it
    std::string policyFile;    // the installed polkit action
};

// True when pkexec exists, the polkit action is installed, and this is the
// installed executable that the action names.
bool CanRelaunch(const RelaunchSetup& setup);

// This machine's setup, from the install paths built in.
RelaunchSetup CurrentRelaunchSetup();

// Replaces the process with "pkexec SELF ARGS..."; returns only on failure,
// with errno's text in `error`.
void RelaunchThroughPkexec(const RelaunchSetup& setup, const std::vector<std::string>& args,
                           std::string& error);

// Shown when rights are missing and no relaunch is possible.
inline constexpr const char* kNeedsAdministratorText =
    "物理ドライブを読み書きするには管理者権限が必要です。\n"
    "管理者として起動するか (sudo mosswick)、ディスクイメージのファイルを指定してください "
    "(mosswick IMAGE...)。";

}  // namespace mosswick
