#include "app/drive_info.h"

#include <QFontMetrics>
#include <QPainter>

#include "app/drive_info_geometry.h"
#include "controls/fonts.h"

namespace mosswick {

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QRect ToQRect(const PixelRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The legend's face is a fixed-pitch Japanese Gothic with a 10-pixel cell.
QFont LegendFont() {
    return FontWithCellHeight(QStringLiteral("ＭＳ ゴシック"), kLegendFontHeight);
}

// Text with its cell's top-left at `at`, on the white text background the
// paint surface starts with.
void DrawLegendLine(QPainter& painter, PixelPoint at, const std::string& line) {
    const QString text = QString::fromStdString(line);
    const QFontMetrics metrics = painter.fontMetrics();
    painter.fillRect(QRect(at.x, at.y, metrics.horizontalAdvance(text), metrics.height()),
                     ToQColor(kPiePanelColor));
    painter.drawText(at.x, at.y + metrics.ascent(), text);
}

}  // namespace

CDriveInfo::CDriveInfo(Devices& devices, QWidget* parent) : QWidget(parent), m_devices(devices) {}

void CDriveInfo::SetPath(const std::string& path) {
    m_strPath = path;
    QuerySpace();
    update();
}

void CDriveInfo::QuerySpace() {
    m_nUsedBytes = 0;
    m_nTotalBytes = 0;
    m_nFreeBytes = 0;
    m_bCaptionShown = false;
    VolumeSpace space;
    // A path that is no volume root simply leaves the counts at 0; what a
    // failed call may have written is not used.
    if (m_devices.FreeSpace(m_strPath, space).Failed()) return;
    m_nTotalBytes = space.total;
    m_nFreeBytes = space.free;
    m_nUsedBytes = space.total >= space.free ? space.total - space.free : 0;
}

void CDriveInfo::SetCaption(const QString& caption) {
    m_strCaption = caption;
    m_bCaptionShown = true;
    update();
}

PixelRect CDriveInfo::ClientRect() const { return PixelRect{0, 0, width(), height()}; }

void CDriveInfo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_bCaptionShown) {
        DrawCaption(painter);
        return;
    }
    DrawPie(painter);
    DrawLegend(painter);
}

void CDriveInfo::DrawCaption(QPainter& painter) const {
    // As a centred static text: the dialog's background, then the text in
    // the middle both ways.
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().windowText().color());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_strCaption);
}

void CDriveInfo::DrawPie(QPainter& painter) const {
    if (m_strPath.empty()) return;
    const PieGeometry pie = ComputePieGeometry(ClientRect());
    painter.fillRect(ToQRect(pie.panel), ToQColor(kPiePanelColor));
    // A control too small for a circle shows the panel alone.
    if (m_nTotalBytes == 0 || pie.radius <= 0) return;

    // The circle's box leaves out its right and bottom edges; a one-pixel
    // outline of QRect(x, y, w, h) covers x .. x + w, hence one less.
    const QRect box(pie.box.left, pie.box.top, pie.box.Width() - 1, pie.box.Height() - 1);
    for (const Wedge& wedge : ComputeWedges(pie, m_nUsedBytes, m_nFreeBytes, m_nTotalBytes)) {
        const WedgeSweep sweep = ComputeWedgeSweep(pie.centre, wedge);
        if (!sweep.draw) continue;
        const int start = qRound(sweep.startDegrees * 16);
        const int span = qRound(sweep.spanDegrees * 16);
        painter.setPen(QPen(ToQColor(wedge.color), 1));
        painter.setBrush(ToQColor(wedge.color));
        painter.drawPie(box, start, span);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ToQColor(kPieRimColor), kPieRimWidth, Qt::SolidLine, Qt::FlatCap));
        painter.drawArc(box, start, span);
    }
    painter.setPen(Qt::NoPen);
}

void CDriveInfo::DrawLegend(QPainter& painter) const {
    if (m_strPath.empty() || m_nTotalBytes == 0) return;
    const LegendGeometry legend = ComputeLegendGeometry(ClientRect());
    painter.setFont(LegendFont());
    painter.setPen(Qt::black);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    DrawLegendLine(painter, legend.usedLine, UsedLegendLine(m_nUsedBytes));
    DrawLegendLine(painter, legend.freeLine, FreeLegendLine(m_nFreeBytes));
    painter.fillRect(ToQRect(legend.usedSwatch), ToQColor(kPieUsedColor));
    painter.fillRect(ToQRect(legend.freeSwatch), ToQColor(kPieFreeColor));
}

}  // namespace mosswick
