/*
 * Drives the dialog without a user. It shows the dialog and lets pending events run, optionally
 * sends a left press and release to the middle of one map region and checks that this selected it,
 * then grabs the dialog's window into a PNG file.
 */
#include "app/screenshot.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <iostream>

#include "app/main_dialog.h"
#include "controls/percentage_ctrl.h"
#include "map/region_hit.h"

namespace mosswick {

namespace {

void SendButton(QWidget* target, QEvent::Type type, const QPoint& at) {
    // The press reports the left button as held and the release reports no button held, as a real
    // click does.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

bool ClickRegion(MainDialog& dialog, int index) {
    CPercentageCtrl* map = dialog.m_map.data();
    if (!map) return false;
    const PercentageModel& model = dialog.m_state.m_map;
    const QRect client = map->clientRect();
    std::optional<int> x = RegionMiddle(model, client.width(), index);
    // A lone item without size (the error region after a drive change)
    // spans the whole bar.
    if (!x && model.GetCount() == 1 && index == 0) x = client.width() / 2;
    if (!x) return false;
    const QPoint at = client.topLeft() + QPoint(*x, client.height() / 2);
    SendButton(map, QEvent::MouseButtonPress, at);
    SendButton(map, QEvent::MouseButtonRelease, at);
    // sendEvent delivers each event before it returns, so the model's selection already reflects
    // the click here.
    return model.m_nSelectedIndex == index;
}

int RunScreenshot(MainDialog& dialog, const QString& file, std::optional<int> select) {
    dialog.show();
    QApplication::processEvents();
    if (select) {
        if (*select >= dialog.m_state.m_map.GetCount()) {
            std::cerr << "mosswick: --select " << *select << ": the map has "
                      << dialog.m_state.m_map.GetCount() << " regions (0 to "
                      << dialog.m_state.m_map.GetCount() - 1 << ")\n";
            return 1;
        }
        if (!ClickRegion(dialog, *select)) {
            std::cerr << "mosswick: --select " << *select
                      << ": the region is too narrow on the map to be clicked\n";
            return 1;
        }
        // Lets the repaint that follows the selection happen before the window is grabbed.
        QApplication::processEvents();
    }
    if (!dialog.grab().save(file, "PNG")) {
        std::cerr << "mosswick: cannot write the screenshot to " << file.toStdString() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace mosswick
