// Message boxes for the windows: every MessageSink message becomes a modal
// QMessageBox with the icon and buttons the message asks for.
#pragma once

#include <QPointer>
#include <QWidget>

#include "common/messages.h"

namespace mosswick {

// The caption of every message box that does not name its own.
inline constexpr const char* kApplicationName = "Mosswick";

class QtMessageSink : public MessageSink {
public:
    // `owner`: the window the boxes are centred over and block.
    explicit QtMessageSink(QWidget* owner = nullptr) : owner_(owner) {}
    MessageAnswer Show(const Message& message) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace mosswick
