// A program that presses the About box's UpdateCheck twice, as a user who
// checks again after an update, and prints every message it was shown.
//
//   about_box_twice BASE_URL
//
// The update test copies it into a folder of its own and publishes a newer
// version of it: the first check switches the new file in under this
// program's path, the second must read that file, not the old one the
// process still runs from.
#include <QApplication>

#include <iostream>

#include "tests/support/recording_sink.h"
#include "update/about_dlg.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    mosswick::RecordingSink sink;  // answers the question with Yes
    mosswick::CAboutDlg dialog;
    dialog.m_pMessageSink = &sink;
    dialog.m_strUpdateBaseUrl = argv[1];
    dialog.OnUpdateCheck();
    dialog.OnUpdateCheck();
    for (const std::string& text : sink.Texts()) std::cout << text << '\n';
    return 0;
}
