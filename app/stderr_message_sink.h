// Messages for runs without a user at the screen (the screenshot mode):
// one line each on stderr; a question is answered Cancel or No, so that
// nothing is changed that nobody confirmed.
#pragma once

#include <iostream>

#include "common/messages.h"
#include "common/one_line.h"

namespace mosswick {

class StderrMessageSink : public MessageSink {
public:
    MessageAnswer Show(const Message& message) override {
        std::cerr << OneLine(message.text) << '\n';
        switch (message.buttons) {
            case MessageButtons::Ok: return MessageAnswer::Ok;
            case MessageButtons::OkCancel: return MessageAnswer::Cancel;
            case MessageButtons::YesNo: return MessageAnswer::No;
        }
        return MessageAnswer::Cancel;
    }
};

}  // namespace mosswick
