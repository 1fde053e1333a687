// The volume usage pie beside the partition map.
//
// It shows the used and free space of one volume, queried once when the
// path is set. Like a static text control it can also show a caption,
// centred on the dialog's background; the caption stays until the pie's
// figures are next queried, whose paint covers it.
#pragma once

#include <cstdint>
#include <string>

#include <QString>
#include <QWidget>

#include "disk/drive.h"
#include "map/pixel_rect.h"

class QPainter;

namespace mosswick {

class CDriveInfo : public QWidget {
    Q_OBJECT
public:
    explicit CDriveInfo(Devices& devices, QWidget* parent = nullptr);

    // Stores the path (a volume root such as "C:\"), queries the volume and
    // repaints.
    void SetPath(const std::string& path);
    // Sets the three counts from the volume of m_strPath; all 0 when the
    // path is no volume root. Hides the caption; the caller repaints.
    void QuerySpace();

    // The window text: painted centred over the whole control until the
    // next QuerySpace.
    void SetCaption(const QString& caption);
    QString Caption() const { return m_strCaption; }
    bool IsCaptionShown() const { return m_bCaptionShown; }

    std::string m_strPath;
    std::uint64_t m_nUsedBytes = 0;
    std::uint64_t m_nTotalBytes = 0;
    std::uint64_t m_nFreeBytes = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PixelRect ClientRect() const;
    void DrawPie(QPainter& painter) const;
    void DrawLegend(QPainter& painter) const;
    void DrawCaption(QPainter& painter) const;

    Devices& m_devices;
    QString m_strCaption;
    bool m_bCaptionShown = false;
};

}  // namespace mosswick
