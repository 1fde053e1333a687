#include "controls/qt_message_sink.h"

#include <QMessageBox>

namespace mosswick {

namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Exclamation: return QMessageBox::Warning;
        case MessageIcon::Stop: return QMessageBox::Critical;
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswer QtMessageSink::Show(const Message& message) {
    const QString caption = QString::fromStdString(
        message.caption.empty() ? std::string(kApplicationName) : message.caption);
    std::string text = message.text;
    if (!message.detail.empty()) text += "\n\n" + message.detail;
    QMessageBox box(ToQtIcon(message.icon), caption, QString::fromStdString(text),
                    QMessageBox::NoButton, owner_);
    // Device paths and labels are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    switch (message.buttons) {
        case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(message.cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(message.cancelIsDefault ? QMessageBox::No : QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            break;
    }
    if (message.systemModal) {
        // The closest a desktop offers to a system-modal box: it blocks the
        // whole application and stays above other windows.
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    switch (box.exec()) {
        case QMessageBox::Cancel: return MessageAnswer::Cancel;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        default: break;
    }
    // A box closed without a button answers as its escape button would.
    if (message.buttons == MessageButtons::OkCancel && box.clickedButton() == nullptr)
        return MessageAnswer::Cancel;
    return MessageAnswer::Ok;
}

}  // namespace mosswick
