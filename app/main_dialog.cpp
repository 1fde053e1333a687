#include "app/main_dialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include <cerrno>

#include "about/about_dlg.h"
#include "app/app_resources.h"
#include "app/drive_info.h"
#include "app/drive_texts.h"
#include "app/search_texts.h"
#include "app/selection_view.h"
#include "app/wait_dlg.h"
#include "app/whole_gap_search.h"
#include "controls/dialog_font.h"
#include "controls/dialog_frame.h"
#include "controls/percentage_ctrl.h"
#include "controls/qt_message_sink.h"
#include "disk/enumerate.h"
#include "recovery/erase.h"
#include "recovery/recovery_texts.h"
#include "recovery/undo.h"
#include "resources/dialog_templates.h"
#include "resources/string_table.h"

namespace mosswick {

namespace {

using namespace resources;

constexpr double kMapScale = 0.01;  // values are hundredths of a GB
constexpr std::uint32_t kMapOptions = PCS_SELECT | PCS_CLIPTEXT | PCS_ELLIPSIS;
// Every region at least this wide: a click lands on it easily, and the
// focus frame fits inside its outline, whatever its share of the disk.
constexpr int kMapMinItemWidth = 12;
// The error region has no size: it fills the bar without a size text.
constexpr std::uint32_t kErrorValue = 0;

const char* const kDriveTip = "パーティションを復元する物理ドライブを選択してください";
const char* const kEraseTip = "復元に失敗したパーティションにのみ使ってください";
const char* const kRestoreTip = "この領域に割り当てられていたパーティションを復元します";
const char* const kMapTip = "領域をクリックして選択してください";
const char* const kRestorableText = "パーティション復元可能";
const char* const kMenuButtonTip = "メニュー（Menu キー、Shift+F10）";

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Controls grow to the right when their text needs more room than the
// template gives in this font; nothing is cut off.
void GrowToText(QWidget* widget, QRect& box) {
    const int needed = widget->sizeHint().width();
    if (needed > box.width()) box.setWidth(needed);
}

}  // namespace

MainDialog::MainDialog(Devices& devices, DriveSource& drives, MessageSink* messages,
                       QWidget* parent)
    : QDialog(parent),
      m_ownMessages(messages ? nullptr : std::make_unique<QtMessageSink>(this)),
      m_state(devices, messages ? *messages : *m_ownMessages) {
    OnInitDialog(drives);
}

MainDialog::~MainDialog() = default;

void MainDialog::OnInitDialog(DriveSource& drives) {
    setWindowTitle(QString::fromUtf8(kMainDialog.caption));
    setWindowIcon(AppIcon());
    // The close box ends the dialog; the size is fixed below.
    setWindowFlags(kDialogFrame);
    const QFont font = TemplateFont(kMainDialog);
    setFont(font);
    m_baseUnits = BaseUnitsOf(font);

    CreateControls();
    CreateSystemMenu();

    // The Windows 9x refusal has no counterpart here; m_bWindows2000 stays
    // false, as on every later system.
    EnumeratePhysicalDrives(m_state, drives);
    FillDriveList();

    CreateMap();
    m_cmbDrive->setToolTip(QString::fromUtf8(kDriveTip));
    m_btnSearch->setToolTip(QString::fromUtf8(search_texts::kSearchTip));

    ScanIntoMap(0);
    ShowDriveState();
    m_map->update();
}

void MainDialog::CreateControls() {
    int right = 0;
    for (const DialogItem& item : kMainDialog.items) {
        QWidget* widget = nullptr;
        QRect box = ToQRect(MapItemRect(item, m_baseUnits));
        switch (item.kind) {
            case ControlKind::ComboBox: {
                m_cmbDrive = new QComboBox(this);
                // The template's height includes the drop-down list.
                box.setHeight(m_cmbDrive->sizeHint().height());
                widget = m_cmbDrive;
                break;
            }
            case ControlKind::Button: {
                auto* button = new QPushButton(QString::fromUtf8(item.text), this);
                // The template has no default button: none is drawn as one,
                // as Enter presses only the button that has the focus.
                button->setAutoDefault(false);
                if (item.id == IDC_ERASE) m_btnErase = button;
                if (item.id == IDC_RESTORE) m_btnRestore = button;
                if (item.id == IDC_REFRESH) m_btnRefresh = button;
                if (item.id == IDC_SEARCH) m_btnSearch = button;
                GrowToText(button, box);
                widget = button;
                break;
            }
            case ControlKind::Static: {
                if (item.id == IDC_DRIVEINFO) {
                    m_driveInfo = new CDriveInfo(m_state.devices, this);
                    widget = m_driveInfo;
                    break;
                }
                auto* label = new QLabel(QString::fromUtf8(item.text), this);
                label->setTextFormat(Qt::PlainText);
                if (item.id == IDC_INFO) m_info = label;
                GrowToText(label, box);
                widget = label;
                break;
            }
        }
        widget->setGeometry(box);
        widget->setEnabled(!(item.style & STYLE_DISABLED));
        if (item.style & STYLE_TABSTOP) widget->setFocusPolicy(Qt::StrongFocus);
        right = std::max(right, box.right() + 1);
    }

    // The whole map must be visible: widen the client area to the map's
    // right edge plus the margin it keeps on the left.
    const PixelBox client = MapDialogRect(0, 0, kMainDialog.cx, kMainDialog.cy, m_baseUnits);
    const int width =
        std::max({client.width, kMapRect.right + kMapRect.left, right + kMapRect.left});
    setFixedSize(width, client.height);

    // The information line takes the room up to the right margin: labels
    // and error texts are often longer than the template's box.
    QRect infoBox = m_info->geometry();
    infoBox.setRight(width - kMapRect.left - 1);
    m_info->setGeometry(infoBox);

    connect(m_cmbDrive, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_state.m_nDriveSelection = index;
        OnSelchangeDrive();
    });
    connect(m_btnErase, &QPushButton::clicked, this, &MainDialog::OnErase);
    connect(m_btnRestore, &QPushButton::clicked, this, &MainDialog::OnRestore);
    connect(m_btnRefresh, &QPushButton::clicked, this, &MainDialog::OnBnClickedRefresh);
    connect(m_btnSearch, &QPushButton::clicked, this, &MainDialog::OnSearch);
}

// Window managers give a Qt dialog no system menu of ours, so the menu with
// the About and undo items opens from a small button in the top right
// corner, from the dialog's context menu and from the keyboard.
void MainDialog::CreateSystemMenu() {
    m_sysMenu = new QMenu(this);
    // A disabled item says why in its tooltip.
    m_sysMenu->setToolTipsVisible(true);
    connect(m_sysMenu, &QMenu::aboutToShow, this, &MainDialog::UpdateUndoItem);
    // Every item of the menu, in order: a command id that OnSysCommand
    // handles, as the items of a system menu are. About comes first: the
    // keyboard opens the menu with the first item highlighted.
    AddSysMenuItem(kAboutBoxItem, IDM_ABOUTBOX);
    m_sysMenu->addSeparator();
    m_undoItem = AddSysMenuItem(kUndoItemText, IDM_UNDO);

    m_menuButton = new QToolButton(this);
    m_menuButton->setIcon(windowIcon());
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_sysMenu);
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_menuButton->setToolTip(QString::fromUtf8(kMenuButtonTip));
    const int side = 22;
    m_menuButton->setGeometry(width() - side - 4, 4, side, side);

    // The keys desktops leave to applications for a menu: the Menu key and
    // Shift+F10. Alt+Space too, where the window manager lets it through.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10),
          QKeySequence(Qt::ALT | Qt::Key_Space)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &MainDialog::PopUpSysMenuFromKeyboard);
    }
}

QAction* MainDialog::AddSysMenuItem(const char* text, unsigned nID) {
    const QString label = QString::fromUtf8(text);
    if (label.isEmpty()) return nullptr;
    QAction* action = m_sysMenu->addAction(label);
    connect(action, &QAction::triggered, this, [this, nID] { OnSysCommand(nID); });
    return action;
}

// Below the menu button, its right edge on the button's: where the mouse
// would have opened it. Opened from the keyboard, its first item is
// highlighted, so that Enter chooses it.
void MainDialog::PopUpSysMenuFromKeyboard() {
    const QPoint corner =
        m_menuButton->mapToGlobal(QPoint(m_menuButton->width(), m_menuButton->height()));
    m_sysMenu->popup(corner - QPoint(m_sysMenu->sizeHint().width(), 0));
    if (!m_sysMenu->actions().isEmpty()) m_sysMenu->setActiveAction(m_sysMenu->actions().front());
}

void MainDialog::FillDriveList() {
    const QSignalBlocker blocker(m_cmbDrive);
    m_cmbDrive->clear();
    for (const auto& model : m_state.m_cmbDrive) m_cmbDrive->addItem(Utf8(model));
    m_cmbDrive->setCurrentIndex(m_state.m_nDriveSelection);
    // Nothing to choose from: the map says why.
    m_cmbDrive->setEnabled(!m_state.m_cmbDrive.empty());
}

void MainDialog::CreateMap() {
    auto* map = new CPercentageCtrl(m_state.m_map, this);
    map->setGeometry(kMapRect.left, kMapRect.top, kMapRect.right - kMapRect.left,
                     kMapRect.bottom - kMapRect.top);
    m_state.m_map.m_dScale = kMapScale;
    m_state.m_map.m_dwOptions = kMapOptions;
    m_state.m_map.m_nMinItemWidth = kMapMinItemWidth;
    map->setToolTip(QString::fromUtf8(kMapTip));
    connect(map, &CPercentageCtrl::selectChanged, this,
            [this, map](int index) { OnSelectChanged(map, index); });
    // Tab goes from the drive list to the map, then to the buttons.
    setTabOrder(m_cmbDrive, map);
    map->show();
    m_map = map;
}

void MainDialog::ScanIntoMap(int index) {
    m_state.m_regions.clear();
    std::string error;
    if (m_state.DevicePathAt(index) == nullptr) {
        // No drive listed: there is nothing to scan and no size to show.
        std::string text = kNoDriveText;
        if (!m_state.m_strListError.empty()) text += ": " + m_state.m_strListError;
        AppendErrorRegion(m_state.m_map, kErrorValue, text);
        m_state.m_bReadOnly = false;
        m_state.m_strDriveNote = text;
        return;
    }
    if (ScanDriveLayout(index, m_state, error) != 0)
        AppendErrorRegion(m_state.m_map, kErrorValue, error);
}

// What the drive as just read allows, before any region is selected: the
// information line says why the drive cannot be shown or that it is
// read-only (never the text of a region of the drive read before), the
// buttons wait for a selection, and their tooltips say why they stay off.
void MainDialog::ShowDriveState() {
    m_state.m_strInfo = m_state.m_strDriveNote;
    m_btnRestore->setEnabled(false);
    m_btnSearch->setEnabled(false);
    m_btnErase->setEnabled(false);
    const bool readOnly = m_state.m_bReadOnly;
    m_btnRestore->setToolTip(QString::fromUtf8(readOnly ? kReadOnlyRestoreTip : kRestoreTip));
    m_btnErase->setToolTip(QString::fromUtf8(readOnly ? kReadOnlyEraseTip : kEraseTip));
    UpdateUndoItem();
    UpdateData();
}

void MainDialog::OnSelchangeDrive() {
    // Where the keyboard was: a re-read after an action pressed from the
    // keyboard leaves the focus on the map, not on a button it disables.
    QWidget* focus = focusWidget();
    const bool focusToMap = focus == nullptr || focus == m_map.data() || focus == m_btnRestore ||
                            focus == m_btnErase || focus == m_btnSearch;

    if (m_state.m_map.GetCount() > 0) m_state.m_map.m_items.clear();

    // A fresh map window, as at start-up; the selection members of the model
    // keep their values, and the disabled buttons keep them from being used.
    if (m_map) {
        m_map->hide();
        m_map->deleteLater();
    }
    CreateMap();
    if (focusToMap) m_map->setFocus(Qt::OtherFocusReason);

    CWaitDlg wait(this);
    wait.ShowAndPaint();

    ScanIntoMap(m_state.m_nDriveSelection);
    m_map->update();

    // Nothing is selected on the new map, so the pie shows nothing.
    m_driveInfo->SetPath(std::string());
    m_driveInfo->SetCaption(QString());

    wait.hide();
    ShowDriveState();
}

void MainDialog::OnSelectChanged(QObject* sender, int index) {
    if (sender != m_map.data()) return;
    if (index < 0 || index >= m_state.m_map.GetCount()) return;

    const SelectionView view =
        DescribeSelection(m_state.m_map, index, m_state.RegionAt(index),
                          m_state.devices.SystemDirectory(), m_state.m_bReadOnly);
    m_state.m_strInfo = view.info;
    if (view.restorableHint)
        m_driveInfo->SetCaption(QString::fromUtf8(kRestorableText));
    else if (view.readOnlyHint)
        m_driveInfo->SetCaption(QString::fromUtf8(kReadOnlyPieCaption));
    else
        m_driveInfo->SetPath(view.piePath);

    m_btnRestore->setEnabled(view.restoreEnabled);
    m_btnSearch->setEnabled(view.searchEnabled);
    m_btnErase->setEnabled(view.eraseEnabled);
    UpdateData();
}

void MainDialog::OnBnClickedRefresh() { OnSelchangeDrive(); }

void MainDialog::OnRestore() {
    const std::optional<DriveRef> drive = ChosenDrive();
    UserSide user = User();
    if (!drive) {
        Tell(m_state.messages, ActionResult::Refusal(ReasonCode::NoDrive, texts::kNoDrive));
        return;
    }
    const ActionResult restore =
        mosswick::OnRestore(*drive, m_state.m_regions, SelectedRegion(), user);
    if (restore.Is(ReasonCode::NoBootSector) &&
        m_state.asker.Ask(OfferSearchQuestion()) == MessageAnswer::Yes)
        OnSearch();
}

void MainDialog::OnSearch() {
    const std::optional<DriveRef> drive = ChosenDrive();
    UserSide user = User();
    if (!drive) {
        Tell(m_state.messages, ActionResult::Refusal(ReasonCode::NoDrive, texts::kNoDrive));
        return;
    }
    SearchWholeGap(this, *drive, m_state.m_regions, SelectedRegion(), user, m_state.m_bReadOnly);
}

void MainDialog::OnErase() {
    const std::optional<DriveRef> drive = ChosenDrive();
    UserSide user = User();
    if (!drive) {
        // Asked first, as always; with no drive there is nothing to erase.
        if (m_state.asker.Ask(EraseQuestion(nullptr)) == MessageAnswer::Ok)
            Tell(m_state.messages, ActionResult::Refusal(ReasonCode::NoDrive, texts::kNoDrive));
        return;
    }
    mosswick::OnErase(*drive, m_state.m_regions, SelectedRegion(), user);
}

// What the undo would put back, asked of the drive itself: nothing is
// asked before it is known that there is something to undo.
void MainDialog::OnUndo() {
    const std::optional<DriveRef> drive = ChosenDrive();
    UserSide user = User();
    if (!drive) {
        Tell(m_state.messages, ActionResult::Refusal(ReasonCode::NoDrive, texts::kNoDrive));
        return;
    }
    ChangeSummary change;
    const Status found = LastChangeOf(*drive, change);
    if (found.code == ENOENT) {
        Tell(m_state.messages,
             ActionResult::Refusal(ReasonCode::NothingToUndo, texts::kNothingToUndo));
        UpdateUndoItem();
        return;
    }
    if (m_state.asker.Ask(UndoQuestion(found.Ok() ? &change : nullptr)) != MessageAnswer::Ok)
        return;
    mosswick::OnUndo(*drive, user);
    UpdateUndoItem();
}

// The undo item says what it would undo, or why there is nothing to undo.
void MainDialog::UpdateUndoItem() {
    if (!m_undoItem) return;
    const std::optional<DriveRef> drive = ChosenDrive();
    ChangeSummary change;
    Status found = Status::Error(ENOSYS);
    if (drive && !m_state.m_bReadOnly) found = LastChangeOf(*drive, change);
    const UndoItemView view =
        DescribeUndoItem(drive.has_value(), m_state.m_bReadOnly, found, change);
    m_undoItem->setText(Utf8(view.text));
    m_undoItem->setEnabled(view.enabled);
    m_undoItem->setToolTip(Utf8(view.tip));
}

void MainDialog::OnSysCommand(unsigned nID) {
    switch (nID & 0xFFF0) {
        case IDM_ABOUTBOX: ShowAboutDialog(this); break;
        case IDM_UNDO: OnUndo(); break;
        default: break;
    }
}

UserSide MainDialog::User() {
    UserSide user{m_state.messages, m_state.asker, {}};
    user.hooks.reread = [this] { OnSelchangeDrive(); };
    user.hooks.showWait = [this] { ShowWait(); };
    user.hooks.hideWait = [this] { HideWait(); };
    return user;
}

std::optional<DriveRef> MainDialog::ChosenDrive() const {
    const std::string* path = m_state.DevicePathAt(m_state.m_nDriveSelection);
    if (!path) return std::nullopt;
    return DriveRef{m_state.devices, *path};
}

int MainDialog::SelectedRegion() const {
    const PercentageModel& map = m_state.m_map;
    const int index = map.m_nSelectedIndex;
    if (index < 0 || index >= map.GetCount()) return -1;
    return map.m_items[static_cast<std::size_t>(index)].tag == map.m_nSelectedTag ? index : -1;
}

void MainDialog::ShowWait() {
    m_actionWait = std::make_unique<CWaitDlg>(this);
    m_actionWait->ShowAndPaint();
}

void MainDialog::HideWait() { m_actionWait.reset(); }

// Pushes the dialog's data to the controls.
void MainDialog::UpdateData() {
    const QString info = Utf8(m_state.m_strInfo);
    const QString shown = m_info->fontMetrics().elidedText(info, Qt::ElideMiddle, m_info->width());
    m_info->setText(shown);
    m_info->setToolTip(shown == info ? QString() : info);

    const QSignalBlocker blocker(m_cmbDrive);
    m_cmbDrive->setCurrentIndex(m_state.m_nDriveSelection);
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
    // Enter on a button presses it and does nothing anywhere else: the
    // dialog is never ended by a key pressed for another window, such as
    // the Enter that closes a message box. Esc and the close box end it
    // (QDialog's own handling).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (button && button->isEnabled() && event->modifiers() == Qt::NoModifier) button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) { m_sysMenu->exec(event->globalPos()); }

}  // namespace mosswick
