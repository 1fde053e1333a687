// Moving files the way the executable switch needs: never over an existing
// file, across file systems by copying and deleting.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace mosswick {

// Moves `from` to `to`. Fails when `to` exists. When the two lie on
// different file systems the data is copied into a hidden file beside `to`,
// synced, renamed to `to` and only then is `from` deleted, so `to` is never
// seen half written. With `mode`, the moved file gets those permission
// bits; without, a copy keeps the source's.
bool MoveFileNoReplace(const std::string& from, const std::string& to,
                       std::optional<mode_t> mode = std::nullopt);

// The file's permission bits, without set-user-ID, set-group-ID and sticky.
std::optional<mode_t> PermissionBits(const std::string& path);

}  // namespace mosswick
