// Which folder a run keeps its undo journals in.
#pragma once

#include <string>

namespace mosswick {

struct JournalPlace {
    // The journal folder (absolute, ending in "/mosswick"); empty when
    // there is nowhere to keep one, and every change is then refused.
    std::string folder;
    // Set when `folder` is not the one the environment names: where the
    // journals go instead, and why. The front ends show it.
    std::string notice;
    // Set when `folder` is empty: why there is nowhere.
    std::string missing;
};

// $XDG_STATE_HOME/mosswick (an absolute XDG_STATE_HOME only), else
// $HOME/.local/state/mosswick. When a folder on the way there fails the
// checks of OpenPrivateFolder (another user's home, kept by `sudo -E`), the
// same folder under the effective user's own home from the password
// database is taken instead, and `notice` says so. With neither variable
// set there is nowhere.
JournalPlace ChooseJournalPlace();

// The same with the two variables (null when unset) and the effective
// user's home given.
JournalPlace ChooseJournalPlace(const char* stateHome, const char* home,
                                const std::string& ownHome);

}  // namespace mosswick
