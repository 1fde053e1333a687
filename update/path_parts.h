// Splitting a path at its last separator.
//
// In UTF-8 every byte of a multibyte character is 0x80 or above, so the
// separator byte '/' can only ever be a real separator.
#pragma once

#include <string>

namespace mosswick {

// The last component: everything after the last '/', or the whole path.
inline std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Everything before the last '/'; "/" for a file in the root and "." for a
// bare name, so that a file put beside it never lands somewhere else.
inline std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

inline std::string JoinPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace mosswick
