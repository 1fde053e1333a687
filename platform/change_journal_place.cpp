#include "platform/change_journal_place.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/change_journal_file.h"

namespace mosswick {

namespace {

constexpr const char* kUnderHome = "/.local/state/mosswick";

// The effective user's home as the password database has it; empty when
// it has none.
std::string OwnHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir ? std::string(found->pw_dir) : std::string();
}

// Whether the folder, or as much of it as exists, passes the checks; `why`
// says why not. Other errors are left for the journal's own reads and
// writes to report.
bool Trusted(const std::string& folder, std::string& why) {
    OwnedFd fd;
    return OpenPrivateFolder(folder, false, fd, why) != EPERM;
}

}  // namespace

JournalPlace ChooseJournalPlace() {
    return ChooseJournalPlace(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"), OwnHome());
}

JournalPlace ChooseJournalPlace(const char* stateHome, const char* home,
                                const std::string& ownHome) {
    JournalPlace place;
    std::string named;
    // The base directory rules: a relative path is to be ignored.
    if (stateHome && stateHome[0] == '/')
        named = std::string(stateHome) + "/mosswick";
    else if (home && home[0] == '/')
        named = std::string(home) + kUnderHome;
    if (named.empty()) {
        place.missing = "neither XDG_STATE_HOME nor HOME is set";
        return place;
    }
    std::string why;
    if (Trusted(named, why)) {
        place.folder = named;
        return place;
    }
    const std::string own = ownHome.empty() ? std::string() : ownHome + kUnderHome;
    std::string ownWhy;
    if (own.empty() || own == named || !Trusted(own, ownWhy)) {
        place.missing = why + (ownWhy.empty() ? std::string() : "; " + ownWhy);
        return place;
    }
    place.folder = own;
    place.notice = "the undo record is kept in " + own + ", not in " + named + ": " + why;
    return place;
}

}  // namespace mosswick
