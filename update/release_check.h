// The check a downloaded executable passes before it is switched in.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "update/release_key.h"

namespace mosswick {

// A larger download is no program of ours: it is given up as it arrives.
inline constexpr std::uint64_t kMaxExecutableBytes = std::uint64_t(128) << 20;

enum class ReleaseVerdict {
    Accepted,
    Empty,
    TooLarge,
    BadSignature,  // not signed with the key, or not these bytes
    NotElf,
    NotAnExecutable,
    OtherArchitecture,
    NoVersion,     // no version note
    OtherVersion,  // its note is not the version update.txt announced
};

// True when `signature` is the release key's Ed25519 signature of `file`.
bool SignatureVerifies(std::span<const unsigned char> file,
                       std::span<const unsigned char> signature, const ReleaseKey& key);

// In this order: the size, the signature (nothing of the file is parsed
// before it verifies), the ELF header (this machine's executable), the
// version note against the announced version (compared as versions are).
ReleaseVerdict CheckRelease(std::span<const unsigned char> file,
                            std::span<const unsigned char> signature, const ReleaseKey& key,
                            const std::string& announcedVersion,
                            std::uint64_t maxBytes = kMaxExecutableBytes);

// One line on what the verdict means, for the release signing tool.
const char* DescribeReleaseVerdict(ReleaseVerdict verdict);

}  // namespace mosswick
