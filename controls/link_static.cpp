/*
 * A label drawn blue on the button face, with a hand cursor. A left press maps its text to an
 * address with TargetFor and hands it to the process-wide opener if one is set, else to the
 * desktop's URL handler. The underline is added on the first paint.
 */
#include "controls/link_static.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPalette>

namespace mosswick {
namespace {

CLinkStatic::UrlOpener& Opener() {
    // One opener shared by every link control in the process; SetUrlOpener replaces it for all of
    // them at once.
    static CLinkStatic::UrlOpener opener;
    return opener;
}

}  // namespace

CLinkStatic::CLinkStatic(QWidget* parent)
    : QLabel(parent),
      m_brushBackground(QApplication::palette().color(QPalette::Active, QPalette::Button)),
      m_hHandCursor(Qt::PointingHandCursor) {
    // The cursor belongs to the whole control, blank parts included.
    setCursor(m_hHandCursor);
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, QColor::fromRgb(kTextColor));
    colors.setColor(QPalette::Window, m_brushBackground);
    setPalette(colors);
    // Without auto-fill, the Window colour set above would not be painted behind the text.
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
}

CLinkStatic::~CLinkStatic() = default;

QUrl CLinkStatic::TargetFor(const QString& text) {
    if (text == QString::fromUtf8(kBonusLabel)) return QUrl(QString::fromUtf8(kBonusPageUrl));
    return QUrl::fromUserInput(text);
}

void CLinkStatic::SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

void CLinkStatic::OnLButtonDown() {
    const QUrl target = TargetFor(text());
    if (Opener())
        Opener()(target);
    else
        QDesktopServices::openUrl(target);
}

void CLinkStatic::CtlColor() {
    // The underlined font is made only once; every later paint returns here at once.
    if (m_fontUnderline) return;
    QFont underlined = font();
    underlined.setUnderline(true);
    m_fontUnderline = underlined;
    setFont(underlined);  // schedules the repaint that shows it
}

void CLinkStatic::paintEvent(QPaintEvent* event) {
    CtlColor();
    QLabel::paintEvent(event);
}

void CLinkStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) OnLButtonDown();
    QLabel::mousePressEvent(event);
}

}  // namespace mosswick
