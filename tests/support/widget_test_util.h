// Small helpers for the widget tests: mouse events and picture checks.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QRect>
#include <QString>
#include <QWidget>

#include "map/percentage_model.h"

namespace mosswick::test {

inline void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline QColor Color(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

inline QRgb Rgb(COLORREF c) { return Color(c).rgb(); }

// Bounding box of the pixels in `area` whose colour is not `background`.
inline QRect InkBox(const QImage& image, const QRect& area, QRgb background) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
}

// Keeps a picture for a person to look at when MOSSWICK_TEST_PNG_DIR is set.
inline void KeepPicture(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("MOSSWICK_TEST_PNG_DIR");
    if (dir.isEmpty()) return;
    image.save(dir + "/" + name + ".png");
    image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(dir + "/" + name + "_x4.png");
}

}  // namespace mosswick::test
