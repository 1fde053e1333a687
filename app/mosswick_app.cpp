#include "app/mosswick_app.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <unistd.h>

#include "app/app_options.h"
#include "app/app_resources.h"
#include "app/display_check.h"
#include "app/listed_drive_source.h"
#include "app/main_dialog.h"
#include "app/privileges.h"
#include "app/quit_on_signal.h"
#include "app/raise_request.h"
#include "app/screenshot.h"
#include "app/single_instance.h"
#include "app/stderr_message_sink.h"
#include "controls/japanese_ui.h"
#include "controls/qt_message_sink.h"
#include "disk/enumerate.h"
#include "platform/change_journal_place.h"
#include "platform/demo_image.h"
#include "platform/linux_devices.h"
#include "platform/machine_drives.h"
#include "update/elf_version_note.h"

namespace mosswick {

namespace {

void ShowError(bool windows, const std::string& text) {
    std::cerr << "mosswick: " << text << '\n';
    if (windows) QtMessageSink().Exclamation(text);
}

// The version recorded in the executable, which the update check compares.
// Like --help it needs no display.
int PrintVersion() {
    const std::string version = ReadOwnFileVersion();
    if (version.empty()) {
        std::cerr << "mosswick: this executable carries no version note\n";
        return 1;
    }
    std::cout << "mosswick " << version << '\n';
    return 0;
}

// Brings the dialog to the front as a second start asks: restored if it was
// minimised, and the box open over it, if any, above it.
void ShowInFront(QWidget& dialog) {
    if (dialog.isMinimized()) dialog.showNormal();
    dialog.raise();
    dialog.activateWindow();
    if (QWidget* box = QApplication::activeModalWidget(); box != nullptr && box != &dialog) {
        box->raise();
        box->activateWindow();
    }
}

}  // namespace

MosswickApp::MosswickApp() = default;
MosswickApp::~MosswickApp() = default;

int MosswickApp::InitInstance(int argc, char** argv) {
    m_args.assign(argv + 1, argv + argc);
    AppOptions options;
    std::string error;
    if (!ParseAppOptions(m_args, options, error)) {
        std::cerr << "mosswick: " << error << '\n' << AppUsage();
        return 2;
    }
    if (options.help) {
        std::cout << AppUsage();
        return 0;
    }
    if (options.version) return PrintVersion();
    // From here on a stop from outside ends the run as a close would.
    CatchQuitSignals();

    const uid_t owner = LockOwnerUid();
    m_hSingleInstance = std::make_unique<SingleInstanceLock>(LockDirectoryFor(owner));
    if (m_hSingleInstance->Acquire() == SingleInstanceLock::Result::HeldByAnother) {
        // Another copy runs: its window is brought to the front, and this
        // one leaves. A screenshot run has nobody watching, so it says why
        // nothing was saved.
        if (options.screenshot) {
            std::cerr << "mosswick: another copy is running; no screenshot taken\n";
            return 1;
        }
        AskRunningCopyToRaise(RaiseSocketPath(m_hSingleInstance->Name()));
        return 0;
    }

    const bool opensImagesOnly = options.demo || !options.images.empty();
    const RelaunchSetup setup = CurrentRelaunchSetup();
    const StartRights rights =
        DecideStartRights(::geteuid() == 0, opensImagesOnly, CanRelaunch(setup));
    std::string relaunchError;
    if (rights == StartRights::Relaunch) {
        m_hSingleInstance->Release();
        const PkexecRun run = RunThroughPkexec(setup, m_args);
        if (run.ran) return run.exitCode;
        if (run.dismissed) return 1;  // the user said no: nothing more to say
        relaunchError = run.error;    // said in the window below
        m_hSingleInstance->Acquire();
    }
    return RunWindows(argv[0], options, rights != StartRights::Enough, relaunchError);
}

int MosswickApp::RunWindows(char* argv0, const AppOptions& options, bool rightsMissing,
                            const std::string& relaunchError) {
    if (const std::optional<std::string> problem = DisplayProblem()) {
        // A screenshot needs no screen; a window does, and Qt would abort
        // with a plugin message that tells a user nothing.
        if (options.screenshot) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        } else {
            std::cerr << "mosswick: " << *problem
                      << "; start it from a desktop session, or save the dialog as a picture "
                         "with --screenshot FILE\n";
            return 1;
        }
    }
    // Qt sees no arguments of ours: an image name must never be taken for
    // one of its options.
    int qtArgc = 1;
    char* qtArgv[] = {argv0, nullptr};
    QApplication application(qtArgc, qtArgv);
    const QuitOnSignal quitOnSignal;
    QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
    // The installed desktop entry's name: Wayland shells find the icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mosswick.mosswick"));
    InitAppResources();
    SetUpJapaneseUi();
    QApplication::setWindowIcon(AppIcon());

    const bool windows = !options.screenshot;
    if (rightsMissing) {
        std::string text = kNeedsAdministratorText;
        if (!relaunchError.empty()) text += "\n(pkexec: " + relaunchError + ")";
        ShowError(windows, text);
        return 1;
    }

    std::vector<std::string> images = options.images;
    std::optional<QTemporaryDir> demoDir;  // removed with everything in it at the end
    if (options.demo) {
        demoDir.emplace(QDir::tempPath() + QStringLiteral("/mosswick-demo-XXXXXX"));
        if (!demoDir->isValid()) {
            ShowError(windows, "cannot make a temporary folder for the demo image: " +
                                   demoDir->errorString().toStdString());
            return 1;
        }
        const std::string path = demoDir->filePath(QStringLiteral("demo.img")).toStdString();
        std::string error;
        if (!WriteDemoImage(path, error)) {
            ShowError(windows, "cannot write the demo image " + path + ": " + error);
            return 1;
        }
        images.push_back(path);
    }

    std::unique_ptr<DriveSource> source =
        images.empty() ? MakeMachineDriveSource() : MakeImageDriveSource(images);
    ListedDriveSource drives(*source);
    // Said where a run from a terminal shows it; the windows need not.
    const JournalPlace journal = ChooseJournalPlace();
    if (!journal.notice.empty()) std::cerr << "mosswick: " << journal.notice << '\n';
    LinuxDevices devices(drives.DevicePaths(), journal);

    StderrMessageSink stderrMessages;
    MainDialog dialog(devices, drives, options.screenshot ? &stderrMessages : nullptr);
    if (options.screenshot)
        return RunScreenshot(dialog, QString::fromStdString(*options.screenshot), options.select);
    // A second copy brings this window (or the box open over it) to the
    // front. Without the socket a second copy still leaves as before.
    RaiseListener raiseListener;
    std::optional<QSocketNotifier> raiseNotifier;
    std::string raiseError;
    if (raiseListener.Listen(RaiseSocketPath(m_hSingleInstance->Name()), LockOwnerUid(),
                             raiseError)) {
        raiseNotifier.emplace(raiseListener.Fd(), QSocketNotifier::Read);
        QObject::connect(&*raiseNotifier, &QSocketNotifier::activated, &dialog,
                         [&raiseListener, &dialog] {
                             if (raiseListener.TakeRequests()) ShowInFront(dialog);
                         });
    }
    dialog.exec();
    return 0;
}

}  // namespace mosswick
