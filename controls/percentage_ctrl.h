// The partition map: a bar of items, drawn from a PercentageModel.
//
// The widget's geometry is the window rectangle, including the one-pixel
// black frame (a thin window border); the client area, which every pixel
// rule of the map measures, is the rectangle inside that frame.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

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

signals:
    // A click selected `index` (also when it was selected already). The
    // model's selection members are set and a repaint is scheduled.
    void selectChanged(int index);
    // A drag step moved the border right of (below) item `dragIndex`.
    void percentageChanged(int dragIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int Extent() const;
    int AlongBar(const QPointF& widgetPos) const;  // client coordinate along the bar
    void SetSizingCursor();

    PercentageModel& m_model;
};

}  // namespace mosswick
