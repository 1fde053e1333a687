// The one way the core tells the user something.
//
// Everything the program shows in a message box goes through a MessageSink:
// the windows show a message box, the command line prints a line on stderr,
// and the tests record the sequence.
#pragma once

#include <string>

namespace mosswick {

enum class MessageIcon { None, Exclamation, Stop, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct Message {
    std::string text;
    MessageIcon icon = MessageIcon::Exclamation;
    MessageButtons buttons = MessageButtons::Ok;
    bool systemModal = false;
    std::string caption;  // empty: the application's name
    // What a window shows under the text, after an empty line: the facts
    // behind a question (which partition, what is written). The text alone
    // stays the message's one line where there is no window.
    std::string detail;
    // A question before a change: Enter answers Cancel (or No), so that a
    // key pressed by habit changes nothing.
    bool cancelIsDefault = false;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual MessageAnswer Show(const Message& message) = 0;

    // The program's own texts carry the exclamation icon.
    void Exclamation(const std::string& text) { Show(Make(text, MessageIcon::Exclamation)); }
    // The system's error texts carry the stop icon.
    void Stop(const std::string& text) { Show(Make(text, MessageIcon::Stop)); }

private:
    static Message Make(const std::string& text, MessageIcon icon) {
        Message message;
        message.text = text;
        message.icon = icon;
        return message;
    }
};

// Answers the questions an action asks before it changes a drive (OK or
// Cancel, Yes or No): the windows in a message box, the command line on the
// terminal or by --yes, the tests from their script.
class Asker {
public:
    virtual ~Asker() = default;
    virtual MessageAnswer Ask(const Message& question) = 0;
};

// The asker of a front end whose message sink both shows a question and
// returns its answer.
class SinkAsker : public Asker {
public:
    explicit SinkAsker(MessageSink& sink) : sink_(sink) {}
    MessageAnswer Ask(const Message& question) override { return sink_.Show(question); }

private:
    MessageSink& sink_;
};

}  // namespace mosswick
