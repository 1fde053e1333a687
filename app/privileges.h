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

// How a run of "pkexec SELF ARGS..." went.
struct PkexecRun {
    bool ran = false;        // pkexec ran the copy: exitCode is the copy's
    bool dismissed = false;  // the user dismissed the password prompt
    int exitCode = 0;
    std::string error;  // why not, in pkexec's words (or the system's), when neither
};

// Runs "pkexec SELF ARGS..." and waits for it; its stderr is passed on as
// it comes. This copy holds nothing meanwhile: the relaunched one takes the
// single-copy lock.
PkexecRun RunThroughPkexec(const RelaunchSetup& setup, const std::vector<std::string>& args);

// Shown when rights are missing and no relaunch is possible: a desktop
// program is started from the menu, which asks for the password.
inline constexpr const char* kNeedsAdministratorText =
    "物理ドライブを読み書きするには管理者権限が必要です。\n"
    "アプリケーションメニューから Mosswick を起動してください。管理者のパスワードを尋ねられます "
    "(pkexec)。\n"
    "ディスクイメージのファイルだけを開くときは、そのファイルを指定して起動してください "
    "(mosswick IMAGE...)。";

}  // namespace mosswick
