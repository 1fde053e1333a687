// The key that releases are signed with.
//
// A published executable is switched in only when its detached Ed25519
// signature (the file "<executable's name>.sig" beside it on the server,
// 64 bytes) verifies with the public key compiled into this build.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mosswick {

inline constexpr std::size_t kReleaseKeyBytes = 32;
inline constexpr std::size_t kReleaseSignatureBytes = 64;
// The signature's file name is the executable's name and this.
inline constexpr char kSignatureSuffix[] = ".sig";

using ReleaseKey = std::array<unsigned char, kReleaseKeyBytes>;

// A public key written as 64 hexadecimal digits; none for anything else.
std::optional<ReleaseKey> ParseReleaseKey(std::string_view hex);
std::string FormatReleaseKey(const ReleaseKey& key);

// The key this build was made with (the build setting
// MOSSWICK_RELEASE_PUBLIC_KEY); none when it was made without one, and
// then no update is ever installed.
std::optional<ReleaseKey> BuiltInReleaseKey();

}  // namespace mosswick
