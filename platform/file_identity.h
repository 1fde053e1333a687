// A text naming an image file's identity and last change, for caches of
// what was read from it.
#pragma once

#include <string>

#include <sys/stat.h>

namespace mosswick {

// Empty when the file is no regular file or changed in the last moments
// (file times are coarse: a write in the same tick as a look would not move
// them, so such a look must not be remembered).
std::string SettledFileIdentity(const struct stat& st);

}  // namespace mosswick
