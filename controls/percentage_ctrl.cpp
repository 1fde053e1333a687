#include "controls/percentage_ctrl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include "controls/fonts.h"
#include "map/percentage_geometry.h"

namespace mosswick {

namespace {

constexpr int kFrame = 1;  // the thin window border

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// An outlined, filled rectangle that leaves out its right and bottom edges:
// one-pixel black outline on left p .. right e - 1, the fill inside.
void DrawOutlinedRect(QPainter& painter, const PixelRect& r, const QColor& fill) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    const QRect area(r.left, r.top, r.Width(), r.Height());
    painter.fillRect(area, Qt::black);
    if (r.Width() > 2 && r.Height() > 2) painter.fillRect(area.adjusted(1, 1, -1, -1), fill);
}

// Text whose (x, y) is the top-left of its cell, optionally turned to run
// upward from that point.
void DrawTextAt(QPainter& painter, PixelPoint at, const std::string& text, bool upward) {
    const QString qtext = QString::fromStdString(text);
    const int ascent = painter.fontMetrics().ascent();
    painter.save();
    painter.translate(at.x, at.y);
    if (upward) painter.rotate(-90);
    painter.drawText(0, ascent, qtext);
    painter.restore();
}

void DrawItemTexts(QPainter& painter, const ItemPaint& item, bool upward) {
    painter.setPen(ToQColor(item.textColor));
    switch (item.text.mode) {
        case ItemTextMode::None: break;
        case ItemTextMode::LabelAndSize:
            DrawTextAt(painter, item.text.label, item.label, upward);
            DrawTextAt(painter, item.text.size, item.sizeText, upward);
            break;
        case ItemTextMode::LabelAlone:
            DrawTextAt(painter, item.text.label, item.label, upward);
            break;
        case ItemTextMode::ClippedSize:
            painter.save();
            painter.setClipRect(
                QRect(item.rect.left, item.rect.top, item.rect.Width(), item.rect.Height()));
            DrawTextAt(painter, item.text.size, item.sizeText, upward);
            painter.restore();
            break;
    }
}

}  // namespace

CPercentageCtrl::CPercentageCtrl(PercentageModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setContentsMargins(kFrame, kFrame, kFrame, kFrame);
    setMouseTracking(true);
    // Every pixel comes from the paint; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(MapTextFont());
}

QRect CPercentageCtrl::clientRect() const { return contentsRect(); }

int CPercentageCtrl::Extent() const {
    const QRect client = clientRect();
    return BarExtent(m_model.m_dwOptions, client.width(), client.height());
}

int CPercentageCtrl::AlongBar(const QPointF& widgetPos) const {
    const QPoint p = widgetPos.toPoint() - clientRect().topLeft();
    return (m_model.m_dwOptions & PCS_VERTICAL) ? p.y() : p.x();
}

QImage CPercentageCtrl::renderClient(qreal ratio) const {
    const QRect client = clientRect();
    const QSize devicePixels(qCeil(client.width() * ratio), qCeil(client.height() * ratio));
    QImage image(devicePixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);  // the paint surface's background colour

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const TextMeasure measure = [&metrics](const std::string& text) {
        return TextExtent{metrics.horizontalAdvance(QString::fromStdString(text)),
                          metrics.height()};
    };

    const bool upward = (m_model.m_dwOptions & PCS_VERTICALTEXT) != 0;
    for (const ItemPaint& item : LayoutItems(m_model, client.width(), client.height(), measure)) {
        DrawOutlinedRect(painter, item.rect, ToQColor(item.fill));
        DrawItemTexts(painter, item, upward);
    }
    return image;
}

void CPercentageCtrl::paintEvent(QPaintEvent*) {
    // Drawn off screen in full, then put on the widget in one copy, so no
    // half-drawn state is ever visible. The picture has the screen's pixel
    // ratio: copied, not scaled.
    const QImage picture = renderClient(devicePixelRatioF());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect frame = rect();
    painter.setPen(Qt::NoPen);
    painter.fillRect(frame, Qt::black);
    painter.drawImage(clientRect().topLeft(), picture);
}

void CPercentageCtrl::SetSizingCursor() {
    setCursor((m_model.m_dwOptions & PCS_VERTICAL) ? Qt::SizeVerCursor : Qt::SizeHorCursor);
}

// The handled events are accepted so that they do not travel on to the
// dialog, and so that the press keeps Qt's pointer grab on the map for the
// moves and the release of a drag.
void CPercentageCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const int c = AlongBar(event->position());
    if (m_model.m_dwOptions & PCS_SELECT) {
        const int index = SelectItemAt(m_model, Extent(), c);
        if (index >= 0) {
            update();
            emit selectChanged(index);
        }
    } else if (BeginBorderDrag(m_model, Extent(), c)) {
        SetSizingCursor();
    }
}

void CPercentageCtrl::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const int c = AlongBar(event->position());
    if (!(m_model.m_dwOptions & PCS_SELECT)) {
        if (m_model.m_bDragging) {
            if (DragBorderTo(m_model, Extent(), c)) {
                SetSizingCursor();
                emit percentageChanged(m_model.m_nDragIndex);
                update();
            }
            // The sizing cursor stays for the whole drag, wherever the
            // pointer goes.
            return;
        }
        if (IsNearBorder(m_model.m_items, Extent(), c)) {
            SetSizingCursor();
            return;
        }
    }
    // Only x decides, in both orientations.
    const int x = event->position().toPoint().x() - clientRect().left();
    setCursor(x >= 0 && x <= clientRect().width() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CPercentageCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (!(m_model.m_dwOptions & PCS_SELECT) && EndBorderDrag(m_model)) update();
}

}  // namespace mosswick
