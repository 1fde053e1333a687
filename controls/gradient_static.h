// A one-line caption painted over a two-colour gradient (the About box's
// title line).
#pragma once

#include <QLabel>
#include <QRect>

#include <vector>

#include "common/colors.h"

class QPainter;

namespace mosswick {

// One stripe of the banded fill: [begin, end) along the gradient, measured
// from the rectangle's left (top when vertical) edge.
struct GradientBand {
    int begin;
    int end;
    COLORREF color;
};

// The 255 stripes that stand in for a smooth gradient over `length` pixels.
// Stripes are trunc(i * L/255) to trunc((i + 1) * L/255) wide (so 0 or 1
// pixel below 255 pixels); stripe i has start + (end - start) * i / 255.
std::vector<GradientBand> GradientBands(int length, COLORREF start, COLORREF end);

// Paints a gradient from `start` to `end` over `rect`.
using GradientFillFunction = void (*)(QPainter& painter, const QRect& rect, COLORREF start,
                                      COLORREF end, bool vertical);

// The smooth gradient (Qt's linear gradient).
void QtGradientFill(QPainter& painter, const QRect& rect, COLORREF start, COLORREF end,
                    bool vertical);

class CGradientStatic : public QLabel {
    Q_OBJECT
public:
    explicit CGradientStatic(QWidget* parent = nullptr);
    ~CGradientStatic() override;

    // Where the text goes for an alignment (0 left, 1 centred, other right)
    // and the flags it is drawn with: one line, centred vertically.
    static QRect TextRect(const QRect& client, int align, int margin);
    static int TextFlags(int align);

    int m_nMargin;
    COLORREF m_crStart;
    COLORREF m_crEnd;
    COLORREF m_crText;
    int m_nAlign;
    bool m_bUseGradientFill;
    bool m_bVertical;
    GradientFillFunction m_pfnGradientFill;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void FillGradientBands(QPainter& painter, bool vertical, const QRect& rect,
                                  COLORREF start, COLORREF end);
};

}  // namespace mosswick
