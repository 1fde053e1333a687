// The message boxes every message is shown in: the icon and buttons it asks
// for, and which button Enter presses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "controls/qt_message_sink.h"

namespace mosswick {
namespace {

struct Seen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
};

// Shows `message`, notes the box as it is up and presses Enter in it.
MessageAnswer ShowAndPressEnter(const Message& message, Seen& seen) {
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen.icon = box->icon();
        seen.text = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QtMessageSink sink;
    return sink.Show(message);
}

TEST(QtMessageSink, EnterAnswersTheDefaultAndAQuestionBeforeAChangeDefaultsToCancel) {
    struct Case {
        MessageIcon icon;
        MessageButtons buttons;
        bool cancelIsDefault;
        QMessageBox::Icon shown;
        MessageAnswer enter;
    };
    const Case cases[] = {
        {MessageIcon::Information, MessageButtons::Ok, false, QMessageBox::Information,
         MessageAnswer::Ok},
        {MessageIcon::Exclamation, MessageButtons::OkCancel, false, QMessageBox::Warning,
         MessageAnswer::Ok},
        {MessageIcon::Exclamation, MessageButtons::OkCancel, true, QMessageBox::Warning,
         MessageAnswer::Cancel},
        {MessageIcon::Question, MessageButtons::YesNo, true, QMessageBox::Question,
         MessageAnswer::No},
        {MessageIcon::Stop, MessageButtons::YesNo, false, QMessageBox::Critical,
         MessageAnswer::Yes},
    };
    for (const Case& c : cases) {
        Message message;
        message.text = "?";
        message.icon = c.icon;
        message.buttons = c.buttons;
        message.cancelIsDefault = c.cancelIsDefault;
        Seen seen;
        EXPECT_EQ(ShowAndPressEnter(message, seen), c.enter) << int(c.buttons) << c.cancelIsDefault;
        EXPECT_EQ(seen.icon, c.shown) << int(c.buttons) << c.cancelIsDefault;
        EXPECT_EQ(seen.text, QString("?"));
    }

    // The detail under the text, after an empty line, as plain text.
    Message question;
    question.text = "消去しますか?";
    question.detail = "消去するパーティション: <b>E:</b>";
    question.buttons = MessageButtons::OkCancel;
    question.cancelIsDefault = true;
    Seen seen;
    EXPECT_EQ(ShowAndPressEnter(question, seen), MessageAnswer::Cancel);
    EXPECT_EQ(seen.text, QString("消去しますか?\n\n消去するパーティション: <b>E:</b>"));
}

}  // namespace
}  // namespace mosswick
