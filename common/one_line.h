// A message as one line of a terminal or log: line breaks become blanks.
#pragma once

#include <string>

namespace mosswick {

inline std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace mosswick
