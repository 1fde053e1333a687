// Shows the core's messages in modal Qt message boxes.
#pragma once

#include "app/messages.h"

class QWidget;

namespace mosswick {

class QtMessageBoxSink : public MessageSink {
public:
    explicit QtMessageBoxSink(QWidget* parent) : m_parent(parent) {}
    MessageAnswer Show(const Message& message) override;

private:
    QWidget* m_parent;
};

}  // namespace mosswick
