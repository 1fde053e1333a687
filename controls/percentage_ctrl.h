// The partition map: a bar of items, drawn from a PercentageModel.
//
// The widget's geometry is the window rectangle, including the one-pixel
// black frame (a thin window border); the client area, which every pixel
// rule of the map measures, is the rectangle inside that frame.
//
// In selection mode the map is used from the keyboard as well: it takes
// the focus with Tab (a dotted frame marks the keyboard's cursor), Left and
// Right (Up and Down on a vertical bar) select the neighbouring item, Home
// and End the first and the last, Space the item under the cursor; each
// does exactly what a click on that item does. Accessibility tools read
// the selected item's label as the map's name, and its size and whether it
// is free as its description.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <vector>

#include "map/percentage_geometry.h"
#include "map/percentage_model.h"

namespace mosswick {

class CPercentageCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CPercentageCtrl(PercentageModel& model, QWidget* parent = nullptr);

    PercentageModel& model() { return m_model; }
    const PercentageModel& model() const { return m_model; }

    // The client area in widget coordinates (inside the frame).
    QRect clientRect() const;
    // The client area's picture, exactly as a paint puts it on screen: at
    // `ratio` device pixels per pixel, the ratio of the screen the map is
    // on, so that a scaled desktop gets sharp text and edges. The map's
    // pixel rules are in pixels (device-independent); only the drawing
    // happens at the device's resolution.
    QImage renderClient(qreal ratio = 1.0) const;

    // What an item's tooltip shows: the whole label and size text of an
    // item drawn shortened, above the map's own tooltip; the map's own
    // tooltip alone for any other place.
    QString toolTipAt(const QPoint& widgetPos) const;

signals:
    // A click or a key selected `index` (also when it was selected already). The
    // model's selection members are set and a repaint is scheduled.
    void selectChanged(int index);
    // A drag step moved the border right of (below) item `dragIndex`.
    void percentageChanged(int dragIndex);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int Extent() const;
    int AlongBar(const QPointF& widgetPos) const;  // client coordinate along the bar
    void SetSizingCursor();
    // Selects item `index` as a click does: the model's members, a repaint,
    // the accessible texts, selectChanged.
    void Select(int index);
    void UpdateAccessibleTexts();
    void DrawFocusFrame(QPainter& painter, const std::vector<ItemPaint>& items) const;

    PercentageModel& m_model;
};

}  // namespace mosswick
