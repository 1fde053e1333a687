// The main dialog: the drive list, the partition map, the information line,
// the usage pie and the refresh, restore and erase buttons.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>

#include "app/dialog_state.h"
#include "controls/dialog_units.h"
#include "recovery/action_edge.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace mosswick {

class CDriveInfo;
class CPercentageCtrl;
class CWaitDlg;
class DriveSource;
class QtMessageSink;

// Command ids of the window menu's items.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
inline constexpr unsigned IDM_UNDO = 0x0020;

class MainDialog : public QDialog {
    Q_OBJECT

    // First: m_state below refers to it.
    std::unique_ptr<QtMessageSink> m_ownMessages;

public:
    // `messages` null: message boxes. Tests pass a sink that records the
    // messages and answers the questions.
    MainDialog(Devices& devices, DriveSource& drives, MessageSink* messages = nullptr,
               QWidget* parent = nullptr);
    ~MainDialog() override;

    // Handlers, run as the toolkit runs them; public for the screenshot
    // mode and the tests.
    void OnSelchangeDrive();
    void OnSelectChanged(QObject* sender, int index);
    void OnBnClickedRefresh();
    void OnRestore();
    // The search of the whole selected gap; offered by OnRestore when its
    // windows find nothing.
    void OnSearch();
    void OnErase();
    // The window menu's undo: asks, then puts the chosen drive's last change
    // back.
    void OnUndo();
    void OnSysCommand(unsigned nID);

    DialogState m_state;
    DialogBaseUnits m_baseUnits;

    // Controls, as the template names them.
    QComboBox* m_cmbDrive = nullptr;      // 1000
    QLabel* m_info = nullptr;             // 1001, shows m_state.m_strInfo
    QPushButton* m_btnErase = nullptr;    // 1003
    CDriveInfo* m_driveInfo = nullptr;    // 1014
    QPushButton* m_btnRestore = nullptr;  // 1019
    QPushButton* m_btnRefresh = nullptr;  // 1020
    QPushButton* m_btnSearch = nullptr;   // 1023, enabled exactly when restore is
    QPointer<CPercentageCtrl> m_map;      // 1022, made again on every re-read
    QMenu* m_sysMenu = nullptr;           // the window menu: About, undo
    QAction* m_undoItem = nullptr;        // in m_sysMenu
    QToolButton* m_menuButton = nullptr;  // opens m_sysMenu

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog(DriveSource& drives);
    void CreateControls();
    void CreateSystemMenu();
    // The item, or nullptr when `text` is empty.
    QAction* AddSysMenuItem(const char* text, unsigned nID);
    void PopUpSysMenuFromKeyboard();
    void CreateMap();
    void FillDriveList();
    // Scans the drive at `index` into the emptied map; on failure the map
    // gets the error region, without a size.
    void ScanIntoMap(int index);
    void ShowDriveState();
    void UpdateUndoItem();
    void UpdateData();
    // The actions' side of the dialog: messages and questions in boxes,
    // the re-read of the drive and the wait box.
    UserSide User();
    // The chosen drive; nothing when the list has none.
    std::optional<DriveRef> ChosenDrive() const;
    // The map's selected item, when it is still the item it was when it
    // was clicked; -1 otherwise.
    int SelectedRegion() const;
    void ShowWait();
    void HideWait();

    std::unique_ptr<CWaitDlg> m_actionWait;  // the erase action's wait box
};

// The text of the error region for a drive list without drives.
inline constexpr const char* kNoDriveText = "物理ドライブが見つかりません";

}  // namespace mosswick
