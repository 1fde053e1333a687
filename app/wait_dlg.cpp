#include "app/wait_dlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include "controls/dialog_font.h"
#include "resources/dialog_templates.h"

namespace mosswick {

namespace {

// How long ShowAndPaint waits for the window system to map the box. A
// compositor normally answers within a frame or two; the work must not be
// held up by one that never does.
constexpr int kExposeWaitMs = 250;

}  // namespace

CWaitDlg::CWaitDlg()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    using resources::kWaitDialog;
    setWindowTitle(QString::fromUtf8(kWaitDialog.caption));
    const QFont font = TemplateFont(kWaitDialog);
    setFont(font);
    const DialogBaseUnits units = BaseUnitsOf(font);

    for (const auto& item : kWaitDialog.items) {
        auto* label = new QLabel(QString::fromUtf8(item.text), this);
        label->setTextFormat(Qt::PlainText);
        if (item.style & resources::STYLE_CENTER)
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QRect box = ToQRect(MapItemRect(item, units));
        // A text wider than its box grows it on both sides, still centred.
        const int needed = label->sizeHint().width();
        if (needed > box.width())
            box.adjust(-(needed - box.width() + 1) / 2, 0, (needed - box.width() + 1) / 2, 0);
        label->setGeometry(box);
    }
    const PixelBox client = MapDialogRect(0, 0, kWaitDialog.cx, kWaitDialog.cy, units);
    setFixedSize(client.width, client.height);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void CWaitDlg::ShowAndPaint() {
    show();
    // Let the window system map the box and deliver its expose; user input
    // stays queued, so no handler of the main dialog runs in between.
    QElapsedTimer waited;
    waited.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < kExposeWaitMs) {
        QThread::msleep(2);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Paint now, synchronously, and push the pixels out.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace mosswick
