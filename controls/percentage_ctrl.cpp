#include "controls/percentage_ctrl.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>
#include <optional>

#include "controls/fonts.h"
#include "map/map_keys.h"
#include "map/percentage_geometry.h"

namespace mosswick {

namespace {

constexpr int kFrame = 1;  // the thin window border

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The accessible name of a map with nothing selected.
const char* const kMapName = "パーティションマップ";
const char* const kFreeText = "空き領域";
const char* const kNotFreeText = "空き領域ではありません";

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

TextMeasure MeasureWith(const QFontMetrics& metrics) {
    return [metrics](const std::string& text) {
        return TextExtent{metrics.horizontalAdvance(QString::fromStdString(text)),
                          metrics.height()};
    };
}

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
    // Tab and a click give it the focus, so the keys go on from there.
    setFocusPolicy(Qt::StrongFocus);
    UpdateAccessibleTexts();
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
    const std::vector<ItemPaint> items =
        LayoutItems(m_model, client.width(), client.height(), MeasureWith(QFontMetrics(font())));

    const bool upward = (m_model.m_dwOptions & PCS_VERTICALTEXT) != 0;
    for (const ItemPaint& item : items) {
        DrawOutlinedRect(painter, item.rect, ToQColor(item.fill));
        DrawItemTexts(painter, item, upward);
    }
    if (hasFocus()) DrawFocusFrame(painter, items);
    return image;
}

// A dotted frame two pixels inside the keyboard cursor's outline, in the
// item's text colour; around the whole bar when no item can be reached.
void CPercentageCtrl::DrawFocusFrame(QPainter& painter, const std::vector<ItemPaint>& items) const {
    const int cursor = KeyboardCursor(m_model, Extent());
    PixelRect area{0, 0, clientRect().width(), clientRect().height()};
    QColor color = Qt::black;
    if (cursor >= 0) {
        const ItemPaint& item = items[static_cast<std::size_t>(cursor)];
        area = item.rect;
        color = ToQColor(item.textColor);
    }
    if (area.Width() < 6 || area.Height() < 6) return;
    painter.save();
    painter.setPen(QPen(color, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(area.left + 2, area.top + 2, area.Width() - 5, area.Height() - 5));
    painter.restore();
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
        Select(HitItemOf(m_model, Extent(), c));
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

void CPercentageCtrl::Select(int index) {
    if (!SelectItem(m_model, index)) return;
    update();
    UpdateAccessibleTexts();
    emit selectChanged(index);
}

void CPercentageCtrl::keyPressEvent(QKeyEvent* event) {
    if (!(m_model.m_dwOptions & PCS_SELECT) || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool vertical = (m_model.m_dwOptions & PCS_VERTICAL) != 0;
    std::optional<MapKey> key;
    switch (event->key()) {
        case Qt::Key_Left:
            if (!vertical) key = MapKey::Previous;
            break;
        case Qt::Key_Up:
            if (vertical) key = MapKey::Previous;
            break;
        case Qt::Key_Right:
            if (!vertical) key = MapKey::Next;
            break;
        case Qt::Key_Down:
            if (vertical) key = MapKey::Next;
            break;
        case Qt::Key_Home: key = MapKey::First; break;
        case Qt::Key_End: key = MapKey::Last; break;
        case Qt::Key_Space: key = MapKey::Current; break;
        default: break;
    }
    if (!key) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    Select(ItemForKey(m_model, Extent(), *key));
}

void CPercentageCtrl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void CPercentageCtrl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

QString CPercentageCtrl::toolTipAt(const QPoint& widgetPos) const {
    const QString own = toolTip();
    const QRect client = clientRect();
    const int index = HitItemOf(m_model, Extent(), AlongBar(widgetPos));
    if (index < 0 || !client.contains(widgetPos)) return own;
    const std::vector<ItemPaint> items =
        LayoutItems(m_model, client.width(), client.height(), MeasureWith(QFontMetrics(font())));
    if (!items[static_cast<std::size_t>(index)].shortened) return own;
    const PercentageData& item = m_model.m_items[static_cast<std::size_t>(index)];
    QString whole = Utf8(item.label);
    const std::string size = FormatSizeText(item.value, m_model.m_dScale);
    if (!size.empty()) whole += QStringLiteral("  ") + Utf8(size);
    return own.isEmpty() ? whole : whole + QLatin1Char('\n') + own;
}

bool CPercentageCtrl::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    if (event->type() == QEvent::ToolTipChange) UpdateAccessibleTexts();
    return QWidget::event(event);
}

// The selected item for accessibility tools: its label as the map's name,
// its size and whether it is free as the description.
void CPercentageCtrl::UpdateAccessibleTexts() {
    const int index = m_model.m_nSelectedIndex;
    const bool selected = index >= 0 && index < m_model.GetCount() &&
                          m_model.m_items[static_cast<std::size_t>(index)].selected;
    if (!selected) {
        setAccessibleName(QString::fromUtf8(kMapName));
        setAccessibleDescription(toolTip());
        return;
    }
    const PercentageData& item = m_model.m_items[static_cast<std::size_t>(index)];
    const std::string size = FormatSizeText(item.value, m_model.m_dScale);
    QString description = Utf8(size);
    if (!description.isEmpty()) description += QString::fromUtf8("、");
    description += QString::fromUtf8(item.free ? kFreeText : kNotFreeText);
    // Both setters tell the accessibility tools of the change.
    setAccessibleName(item.label.empty() ? QString::fromUtf8(kMapName) : Utf8(item.label));
    setAccessibleDescription(description);
}

}  // namespace mosswick
