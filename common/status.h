// What one request to a drive, a volume or a file came to: 0 or an errno
// value, together with what the layer that failed knows besides (which
// partition is in use, which undo record is damaged). A failure and its
// cause travel back together as the request's return value; there is no
// last error to ask for afterwards and nothing kept between calls.
#pragma once

#include <string>
#include <utility>

namespace mosswick {

struct Status {
    int code = 0;        // errno value; 0 for success
    std::string detail;  // empty when the error code says it all

    bool Ok() const { return code == 0; }
    bool Failed() const { return code != 0; }

    static Status Success() { return {}; }
    static Status Error(int code, std::string detail = {}) { return {code, std::move(detail)}; }
};

// The system's text for a failure: strerror's text, then the detail after
// a colon ("Device or resource busy: /dev/sdb1 is mounted on /media/usb").
// "System error N" for a code the C library has no text for.
std::string SystemText(const Status& status);
std::string SystemText(int code);

}  // namespace mosswick
