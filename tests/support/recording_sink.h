// A message sink for tests: records every message and answers questions
// from a script.
#pragma once

#include <string>
#include <vector>

#include "common/messages.h"

namespace mosswick {

// Records every message and question in order and answers the questions
// from a script (Ok/Yes when the script runs out).
class RecordingSink : public MessageSink, public Asker {
public:
    MessageAnswer Ask(const Message& question) override { return Show(question); }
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
