// The wait box shown around slow disk work on the user-interface thread.
#pragma once

#include <QDialog>

namespace mosswick {

class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    // A window of its own, transient for `owner` (the main dialog), so that
    // window managers keep it above the dialog; centred on the owner's
    // screen. Wide enough for its whole caption in a title bar.
    explicit CWaitDlg(QWidget* owner);

    // Shows the box and paints it before returning. The caller then works
    // without returning to the event loop, so the box must be on the
    // screen by now: user input stays queued until the work is done.
    void ShowAndPaint();

    // The width a title bar needs for `caption`: its text in a desktop's
    // bold title font, and room for the window manager's icon and buttons.
    static int TitleBarWidthFor(const QString& caption);
};

}  // namespace mosswick
