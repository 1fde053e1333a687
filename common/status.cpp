#include "common/status.h"

#include <cstring>

namespace mosswick {

std::string SystemText(int code) {
    char buffer[256];
    // GNU strerror_r: the text may or may not be placed in the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string message = text ? std::string(text) : std::string();
    if (message.empty()) message = "System error " + std::to_string(code);
    return message;
}

std::string SystemText(const Status& status) {
    std::string text = SystemText(status.code);
    if (!status.detail.empty()) text += ": " + status.detail;
    return text;
}

}  // namespace mosswick
