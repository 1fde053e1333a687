/*
 * Gives a regular file's device, inode, size and nanosecond mtime and ctime as one text. The text
 * stays empty until the later of those two times is at least 0.1 s behind the wall clock.
 */
#include "platform/file_identity.h"

#include <algorithm>
#include <ctime>

namespace mosswick {

std::string SettledFileIdentity(const struct stat& st) {
    constexpr long long kSettledNs = 100'000'000;  // 0.1 s
    if (!S_ISREG(st.st_mode)) return {};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long nowNs = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
    const long long mtimeNs = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    const long long ctimeNs = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
    // For example, a change 50 ms ago gives an empty text.
    if (nowNs - std::max(mtimeNs, ctimeNs) < kSettledNs) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(mtimeNs) + ":" +
           std::to_string(ctimeNs);
}

}  // namespace mosswick
