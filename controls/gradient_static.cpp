/*
 * Paints a caption label over a two-colour gradient: either Qt's smooth linear gradient through a
 * replaceable fill function, or 255 solid stripes computed by GradientBands. Colours are held as
 * COLORREF values and converted to and from QColor where Qt needs them. The start, end and text
 * colours come from the application palette's highlight, button and highlighted-text roles when
 * the control is made. The text is drawn afterwards over the fill, in the rectangle and with the
 * flags its alignment picks.
 */
#include "controls/gradient_static.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

namespace mosswick {
namespace {

constexpr int kBandCount = 255;

QColor ToQColor(COLORREF c) {
    return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c)));
}

COLORREF ToColorRef(const QColor& c) {
    return RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
}

// The desktop's counterparts of the caption, caption text and button face
// colours, read once when the control is made.
COLORREF SystemColor(QPalette::ColorRole role) {
    return ToColorRef(QApplication::palette().color(QPalette::Active, role));
}

// Interpolates one channel and truncates the result: from 0 to 255, stripe 128 gets 255 * 128 /
// 255 = 128 and the last stripe, 254, gets 254.
unsigned Blend(unsigned from, unsigned to, int i) {
    return unsigned(double(from) + (double(to) - double(from)) * i / kBandCount);
}

}  // namespace

std::vector<GradientBand> GradientBands(int length, COLORREF start, COLORREF end) {
    // The step is single precision on purpose: the stripe edges are the ones
    // the control has always drawn.
    const float step = float(length) / float(kBandCount);
    std::vector<GradientBand> bands;
    bands.reserve(kBandCount);
    for (int i = 0; i < kBandCount; ++i) {
        const COLORREF color = RGB(Blend(GetRValue(start), GetRValue(end), i),
                                   Blend(GetGValue(start), GetGValue(end), i),
                                   Blend(GetBValue(start), GetBValue(end), i));
        // Example: a width of 100 gives a step of about 0.392. Stripes 0 and 1 both truncate to
        // [0, 0) and are empty, and stripe 2 spans [0, 1).
        bands.push_back({int(float(i) * step), int(float(i + 1) * step), color});
    }
    return bands;
}

void QtGradientFill(QPainter& painter, const QRect& rect, COLORREF start, COLORREF end,
                    bool vertical) {
    const QPointF from(rect.left(), rect.top());
    // The end point lies one past the last pixel column or row, so the end colour is reached at
    // the far edge.
    const QPointF to = vertical ? QPointF(rect.left(), rect.top() + rect.height())
                                : QPointF(rect.left() + rect.width(), rect.top());
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0.0, ToQColor(start));
    gradient.setColorAt(1.0, ToQColor(end));
    painter.fillRect(rect, gradient);
}

// Starts left-aligned (0) with a 10-pixel margin, using the smooth fill until a caller replaces or
// clears m_pfnGradientFill.
CGradientStatic::CGradientStatic(QWidget* parent)
    : QLabel(parent),
      m_nMargin(10),
      m_crStart(SystemColor(QPalette::Highlight)),
      m_crEnd(SystemColor(QPalette::Button)),
      m_crText(SystemColor(QPalette::HighlightedText)),
      m_nAlign(0),
      m_bUseGradientFill(true),
      m_bVertical(false),
      m_pfnGradientFill(&QtGradientFill) {}

CGradientStatic::~CGradientStatic() = default;

QRect CGradientStatic::TextRect(const QRect& client, int align, int margin) {
    QRect r = client;
    // Only left and right alignment lose the margin, each on its own side; centred text keeps the
    // whole client width.
    if (align == 0)
        r.setLeft(r.left() + margin);
    else if (align != 1)
        r.setRight(r.right() - margin);
    return r;
}

int CGradientStatic::TextFlags(int align) {
    const int horizontal = align == 0   ? Qt::AlignLeft
                           : align == 1 ? Qt::AlignHCenter
                                        : Qt::AlignRight;
    return horizontal | Qt::AlignVCenter | Qt::TextSingleLine;
}

void CGradientStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = rect();
    // With the gradient fill switched off, or its function pointer cleared, the control falls back
    // to the 255 stripes.
    if (m_bUseGradientFill && m_pfnGradientFill)
        m_pfnGradientFill(painter, client, m_crStart, m_crEnd, m_bVertical);
    else
        FillGradientBands(painter, m_bVertical, client, m_crStart, m_crEnd);

    // The text is drawn clipped to its rectangle: a long caption is cut off
    // at the edge, never wrapped.
    painter.setPen(ToQColor(m_crText));
    painter.setFont(font());
    // Transparent so the glyphs do not paint a background box over the gradient drawn above.
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(TextRect(client, m_nAlign, m_nMargin), TextFlags(m_nAlign), text());
}

void CGradientStatic::FillGradientBands(QPainter& painter, bool vertical, const QRect& rect,
                                        COLORREF start, COLORREF end) {
    const int length = vertical ? rect.height() : rect.width();
    for (const GradientBand& band : GradientBands(length, start, end)) {
        const int size = band.end - band.begin;
        // Below 255 pixels many stripes are zero wide; they are skipped instead of being filled.
        if (size <= 0) continue;
        const QRect stripe = vertical
                                 ? QRect(rect.left(), rect.top() + band.begin, rect.width(), size)
                                 : QRect(rect.left() + band.begin, rect.top(), size, rect.height());
        painter.fillRect(stripe, ToQColor(band.color));
    }
}

}  // namespace mosswick
