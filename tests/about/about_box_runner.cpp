// A program that presses the About box's UpdateCheck as a user would, and
// prints every message it was shown, one a line.
//
//   about_box_runner twice BASE_URL KEY   checks, then checks again
//   about_box_runner quit BASE_URL        checks, and is told to quit 300 ms in
//
// KEY is the public release key (hexadecimal) the update is signed with.
//
// "twice": the update test copies the program into a folder of its own and
// publishes a newer version of it; the first check switches the new file in
// under this program's path, the second must read that file, not the old
// one the process still runs from. "quit": against a server that never
// answers, the program must end at once, showing nothing.
#include <QApplication>
#include <QTimer>

#include <cstring>
#include <iostream>

#include "about/about_dlg.h"
#include "tests/support/recording_sink.h"
#include "update/release_key.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    mosswick::RecordingSink sink;  // answers the question with Yes
    mosswick::CAboutDlg dialog;
    dialog.m_pMessageSink = &sink;
    dialog.m_strUpdateBaseUrl = argv[2];
    if (argc == 4) dialog.m_releaseKey = mosswick::ParseReleaseKey(argv[3]);
    if (std::strcmp(argv[1], "twice") == 0) {
        dialog.OnUpdateCheck();
        dialog.OnUpdateCheck();
    } else {
        // As the program's own stop from outside does it (SIGTERM).
        QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
        dialog.OnUpdateCheck();
    }
    for (const std::string& text : sink.Texts()) std::cout << text << '\n';
    return 0;
}
