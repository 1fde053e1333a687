// The one way the core tells the user something.
//
// Everything the program shows in a message box goes through a MessageSink:
// the windows show a message box, the command line prints a line on stderr,
// and the tests record the sequence.
#pragma once

#include <string>
#include <vector>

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

// Records every message in order and answers questions from a script
// (Ok/Yes when the script runs out). Used by tests and by callers that want
// to look at what was said.
class RecordingSink : public MessageSink {
public:
    MessageAnswer Show(const Message& message) override {
        shown.push_back(message);
        if (message.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
        if (!answers.empty()) {
            MessageAnswer a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        return message.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : shown) out.push_back(m.text);
        return out;
    }
    std::vector<Message> shown;
    std::vector<MessageAnswer> answers;
};

}  // namespace mosswick
