#include "about/about_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <mutex>

#include "about/update_check_thread.h"
#include "controls/dialog_font.h"
#include "controls/dialog_frame.h"
#include "controls/fonts.h"
#include "controls/qt_message_sink.h"
#include "update/auto_updater.h"

namespace mosswick {
namespace {

// The application installs the substitutes at start-up; a test or a tool
// that opens the box on its own gets them here.
void EnsureJapaneseFonts() {
    static std::once_flag once;
    std::call_once(once, [] { InstallJapaneseFontSubstitutes(); });
}

QIcon ApplicationIcon(const QWidget* widget) {
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) return icon;
    return widget->style()->standardIcon(QStyle::SP_DriveHDIcon);
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent),
      m_ctrlVersion(this),
      m_ctrlWebSite(this),
      m_ctrlBonus(this),
      m_strUpdateBaseUrl(DefaultUpdateBaseUrl()),
      m_pIcon(new QLabel(this)),
      m_pCopyright(new QLabel(this)),
      m_pUpdateCheck(new QPushButton(this)) {
    // The title line: magenta fading into the dialog's face, black text.
    m_ctrlVersion.m_crStart = RGB(255, 0, 255);
    m_ctrlVersion.m_crText = RGB(0, 0, 0);

    EnsureJapaneseFonts();
    setWindowTitle(QString::fromUtf8(kAboutDialog.caption));
    setWindowFlags(kDialogFrame);
    setFont(TemplateFont(kAboutDialog));
    m_ctrlVersion.setTextFormat(Qt::PlainText);
    m_pCopyright->setTextFormat(Qt::PlainText);
    // A network action never starts from Enter: the button is pressed with
    // a click or Space only, and the box has no default button.
    m_pUpdateCheck->setDefault(false);
    m_pUpdateCheck->setAutoDefault(false);

    LayOutTemplate();
    connect(m_pUpdateCheck, &QPushButton::clicked, this, &CAboutDlg::OnUpdateCheck);
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::LayOutTemplate() {
    const DialogBaseUnits units = BaseUnitsOf(font());
    setFixedSize(ToQRect(MapDialogRect(0, 0, kAboutDialog.cx, kAboutDialog.cy, units)).size());
    for (const resources::DialogItem& item : kAboutDialog.items) {
        QWidget* control = Control(item.id);
        control->setGeometry(ToQRect(MapItemRect(item, units)));
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(QString::fromUtf8(item.text));
        else if (auto* button = qobject_cast<QPushButton*>(control))
            button->setText(QString::fromUtf8(item.text));
    }
    const int iconSide = qMin(m_pIcon->width(), m_pIcon->height());
    m_pIcon->setPixmap(ApplicationIcon(this).pixmap(iconSide, iconSide));
    m_pIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The button is the template's only tab stop.
    m_pUpdateCheck->setFocus();
}

QWidget* CAboutDlg::Control(int id) const {
    switch (id) {
        case IDC_ABOUT_ICON: return m_pIcon;
        case IDC_VERSION_LINE: return const_cast<CGradientStatic*>(&m_ctrlVersion);
        case IDC_COPYRIGHT: return m_pCopyright;
        case IDC_UPDATE_CHECK: return m_pUpdateCheck;
        case IDC_WEB_SITE_LINK: return const_cast<CLinkStatic*>(&m_ctrlWebSite);
        case IDC_BONUS_LINK: return const_cast<CLinkStatic*>(&m_ctrlBonus);
        default: return nullptr;
    }
}

void CAboutDlg::OnUpdateCheck() {
    if (m_bChecking) return;
    QtMessageSink messageBoxes(this);
    MessageSink& sink = m_pMessageSink ? *m_pMessageSink : messageBoxes;

    m_bChecking = true;
    m_pUpdateCheck->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const std::string baseUrl = m_strUpdateBaseUrl;
    const std::optional<ReleaseKey> releaseKey = m_releaseKey;
    const int outcome = RunOffGuiThread(
        [&baseUrl, &releaseKey](MessageSink& workerSink, const std::atomic<bool>& cancel) {
            CAutoUpdater updater(workerSink, baseUrl);
            updater.SetReleaseKey(releaseKey);
            updater.SetCancelFlag(&cancel);
            return updater.CheckForUpdate();
        },
        sink);
    QApplication::restoreOverrideCursor();
    m_pUpdateCheck->setEnabled(true);
    m_bChecking = false;
    if (outcome == kUpdateCheckCancelled) return;  // the program is quitting

    // Focus went elsewhere while the button was disabled; give it back, as
    // before the check.
    m_pUpdateCheck->setFocus();
    Message message;
    if (UpdateOutcomeMessage(outcome, message)) sink.Show(message);
}

// Esc and the close box wait until a running check has ended: its outcome
// is shown over this box.
void CAboutDlg::reject() {
    if (!m_bChecking) QDialog::reject();
}

void CAboutDlg::closeEvent(QCloseEvent* event) {
    if (m_bChecking) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ShowAboutDialog(QWidget* parent) {
    CAboutDlg dialog(parent);
    dialog.exec();
}

}  // namespace mosswick
