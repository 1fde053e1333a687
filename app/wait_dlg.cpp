#include "app/wait_dlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <algorithm>

#include "controls/dialog_font.h"
#include "resources/dialog_templates.h"

namespace mosswick {

namespace {

// How long ShowAndPaint waits for the window system to map the box. A
// compositor normally answers within a frame or two; the work must not be
// held up by one that never does.
constexpr int kExposeWaitMs = 250;

// Title bars of the common window managers (openbox, xfwm4, GNOME, KDE)
// hold an icon and up to four buttons beside the caption, each about as
// wide as the bar is high. Their captions are in the desktop's bold sans
// font, 8 to 10 points, whose Japanese comes from a fixed-pitch fallback
// (IPAGothic): wider than the dialog's proportional IPAPGothic.
constexpr int kTitleBarElements = 5;
constexpr int kTitleFontPoints = 10;

}  // namespace

int CWaitDlg::TitleBarWidthFor(const QString& caption) {
    QFont title(QStringLiteral("Sans"), kTitleFontPoints, QFont::Bold);
    const QFontMetrics metrics(title);
    const int barHeight = metrics.height() + 8;
    return metrics.horizontalAdvance(caption) + kTitleBarElements * barHeight;
}

CWaitDlg::CWaitDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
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
    // The template's box is narrower than its caption in most title bars:
    // widen it (the text stays centred) so that the whole caption shows.
    const PixelBox client = MapDialogRect(0, 0, kWaitDialog.cx, kWaitDialog.cy, units);
    const QString caption = windowTitle();
    const int width = std::max(client.width, TitleBarWidthFor(caption));
    const int shift = (width - client.width) / 2;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->move(child->x() + shift, child->y());
    setFixedSize(width, client.height);

    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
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
