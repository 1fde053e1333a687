#include "update/about_dlg.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <mutex>

#include "update/auto_updater.h"
#include "update/dialog_units.h"
#include "update/qt_message_box_sink.h"

#if __has_include("controls/fonts.h")
#include "controls/fonts.h"
// Set only when the shared font helper header is present; otherwise the fallback substitution list
// below is used.
#define MOSSWICK_HAVE_FONT_SUBSTITUTES 1
#endif

namespace mosswick {
namespace {

// Template 100 was drawn in "MS Shell Dlg" 11 pt bold with the Japanese
// character set, which Windows resolves to MS UI Gothic.
constexpr char kDialogFace[] = "MS UI Gothic";
constexpr int kDialogPoints = 11;
constexpr int kDialogWeight = 700;

// Font substitutions are process-wide, so they are installed only once, however many dialogs are
// opened.
void EnsureJapaneseFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef MOSSWICK_HAVE_FONT_SUBSTITUTES
        InstallJapaneseFontSubstitutes();
#else
        QFont::insertSubstitutions(QString::fromLatin1(kDialogFace),
                                   {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
#endif
    });
}

// When the application has no window icon, the style's standard drive icon is used instead.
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
      m_strUpdateBaseUrl(MOSSWICK_UPDATE_BASE_URL),
      m_pIcon(new QLabel(this)),
      m_pCopyright(new QLabel(this)),
      m_pUpdateCheck(new QPushButton(QStringLiteral("UpdateCheck"), this)) {
    // The title line: magenta fading into the dialog's face, black text.
    m_ctrlVersion.m_crStart = RGB(255, 0, 255);
    m_ctrlVersion.m_crText = RGB(0, 0, 0);

    // Must run before setFont, so that the template face resolves to an installed Japanese font.
    EnsureJapaneseFonts();
    setWindowTitle(QStringLiteral("Mosswick"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The template's point size is scaled by the widget's logical vertical DPI.
    setFont(DialogTemplateFont(QString::fromLatin1(kDialogFace), kDialogPoints, kDialogWeight,
                               logicalDpiY()));

    m_ctrlVersion.setText(QString::fromUtf8(kAboutVersionLine));
    // Plain text keeps the version line from being read as rich text.
    m_ctrlVersion.setTextFormat(Qt::PlainText);
    m_ctrlWebSite.setText(QString::fromUtf8(kWebSiteAddress));
    m_ctrlBonus.setText(QString::fromUtf8(kBonusLabel));
    m_pCopyright->setText(QString::fromUtf8(kAboutCopyright));
    // As the default button, it is pressed by Enter from anywhere in the dialog.
    m_pUpdateCheck->setDefault(true);
    m_pUpdateCheck->setAutoDefault(true);
    m_pUpdateCheck->setFocusPolicy(Qt::StrongFocus);

    // Must follow setFont, because the dialog units are derived from font().
    LayOutTemplate();
    connect(m_pUpdateCheck, &QPushButton::clicked, this, &CAboutDlg::OnUpdateCheck);
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::LayOutTemplate() {
    const DialogBaseUnits units = BaseUnitsOf(font());
    auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
        w->setGeometry(DialogUnitsToPixels(units, x, y, cx, cy));
    };
    // The whole dialog is 235 by 55 dialog units, and it is fixed so it cannot be resized.
    setFixedSize(DialogUnitsToPixels(units, 0, 0, 235, 55).size());

    place(m_pIcon, 11, 17, 20, 20);
    // A square pixmap at the smaller of the label's two sides keeps the icon from being stretched.
    const int iconSide = qMin(m_pIcon->width(), m_pIcon->height());
    m_pIcon->setPixmap(ApplicationIcon(this).pixmap(iconSide, iconSide));
    m_pIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    place(&m_ctrlVersion, 40, 10, 119, 8);
    place(m_pCopyright, 40, 25, 146, 8);
    place(m_pUpdateCheck, 178, 7, 50, 16);
    place(&m_ctrlWebSite, 134, 37, 78, 8);
    place(&m_ctrlBonus, 9, 40, 18, 8);

    // Tab order of the template; only the button takes the focus.
    m_pUpdateCheck->setFocus();
}

// Maps template control ids to widgets; const_cast is needed because the controls are held by
// value in a const method. An unknown id gives null.
QWidget* CAboutDlg::Control(int id) const {
    switch (id) {
    case IDC_VERSION_LINE: return const_cast<CGradientStatic*>(&m_ctrlVersion);
    case IDC_WEB_SITE_LINK: return const_cast<CLinkStatic*>(&m_ctrlWebSite);
    case IDC_BONUS_LINK: return const_cast<CLinkStatic*>(&m_ctrlBonus);
    case IDC_UPDATE_CHECK: return m_pUpdateCheck;
    default: return nullptr;
    }
}

void CAboutDlg::OnUpdateCheck() {
    QtMessageBoxSink messageBoxes(this);
    // An injected sink, when set, receives both the yes/no question and the outcome; otherwise
    // message boxes parented on this dialog are used.
    MessageSink& sink = m_pMessageSink ? *m_pMessageSink : messageBoxes;
    CAutoUpdater updater(sink, m_strUpdateBaseUrl);
    Message message;
    // Outcomes without a message, such as a declined update, show nothing.
    if (UpdateOutcomeMessage(updater.CheckForUpdate(), message)) sink.Show(message);
}

void ShowAboutDialog(QWidget* parent) {
    // The dialog lives on the stack, so exec blocks until it is closed.
    CAboutDlg dialog(parent);
    dialog.exec();
}

}  // namespace mosswick
