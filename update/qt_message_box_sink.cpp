/*
 * Shows a core Message in a modal QMessageBox. Small helpers map its icon, buttons and caption to
 * Qt's values, and Show runs the box and maps the button pressed back to a MessageAnswer.
 */
#include "update/qt_message_box_sink.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace mosswick {
namespace {

// MessageIcon::None and any value outside the listed cases both end at NoIcon.
QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// MessageButtons::Ok and any unlisted value give a single OK button.
QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

// An empty caption falls back to the application display name, and to "Mosswick" when that is
// empty too.
QString CaptionOf(const Message& message) {
    if (!message.caption.empty()) return QString::fromStdString(message.caption);
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Mosswick") : name;
}

}  // namespace

MessageAnswer QtMessageBoxSink::Show(const Message& message) {
    QMessageBox box(IconOf(message.icon), CaptionOf(message), QString::fromStdString(message.text),
                    ButtonsOf(message.buttons), m_parent);
    // Plain text, so characters that look like markup in the message are shown as written.
    box.setTextFormat(Qt::PlainText);
    if (message.systemModal) box.setWindowModality(Qt::ApplicationModal);
    switch (box.exec()) {
    case QMessageBox::Ok: return MessageAnswer::Ok;
    case QMessageBox::Cancel: return MessageAnswer::Cancel;
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    default:
        // Closing a Yes/No box without choosing is a No; an OK/Cancel one a Cancel.
        if (message.buttons == MessageButtons::YesNo) return MessageAnswer::No;
        if (message.buttons == MessageButtons::OkCancel) return MessageAnswer::Cancel;
        return MessageAnswer::Ok;
    }
}

}  // namespace mosswick
