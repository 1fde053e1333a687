// The wait box shown around slow disk work on the user-interface thread.
#pragma once

#include <QDialog>

namespace mosswick {

class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    // No owner: the box stands on its own, centred on the screen.
    CWaitDlg();

    // Shows the box and paints it before returning. The caller then works
    // without returning to the event loop, so the box must be on the
    // screen by now: user input stays queued until the work is done.
    void ShowAndPaint();
};

}  // namespace mosswick
