// The About box: icon, name and version, copyright, two links and the
// button that runs the online update.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "about/about_template.h"
#include "common/messages.h"
#include "controls/gradient_static.h"
#include "controls/link_static.h"
#include "update/release_key.h"

class QLabel;
class QPushButton;
class QWidget;

namespace mosswick {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // Runs the update check and shows its outcome; the box stays open.
    // The check runs off the GUI thread: the windows keep painting, the
    // button is disabled and the box cannot be closed until it has ended.
    void OnUpdateCheck();
    bool IsCheckRunning() const { return m_bChecking; }

    // The control of template 100 with this id (kAboutDialogItems).
    QWidget* Control(int id) const;

    CGradientStatic m_ctrlVersion;
    CLinkStatic m_ctrlWebSite;
    CLinkStatic m_ctrlBonus;

    // Where the update check asks, the key its downloads must be signed
    // with, and how it talks: tests point them at a local server, a key of
    // their own and a recorder. Null sink: message boxes over this box.
    std::string m_strUpdateBaseUrl;
    std::optional<ReleaseKey> m_releaseKey = BuiltInReleaseKey();
    MessageSink* m_pMessageSink = nullptr;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void LayOutTemplate();

    bool m_bChecking = false;

    QLabel* m_pIcon;
    QLabel* m_pCopyright;
    QPushButton* m_pUpdateCheck;
};

// Runs the About box modally over `parent`.
void ShowAboutDialog(QWidget* parent);

}  // namespace mosswick
