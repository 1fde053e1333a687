/*
 * Decides whether a downloaded executable may be switched in. CheckRelease runs size checks, then
 * the Ed25519 signature check through libsodium, and only then parses the bytes as ELF. As a
 * result, unverified bytes never reach the ELF parsers. The first failing step sets the verdict,
 * and DescribeReleaseVerdict gives each verdict a line of text.
 */
#include "update/release_check.h"

#include <sodium.h>

#include "update/auto_updater.h"
#include "update/elf_executable.h"
#include "update/elf_version_note.h"

namespace mosswick {

bool SignatureVerifies(std::span<const unsigned char> file,
                       std::span<const unsigned char> signature, const ReleaseKey& key) {
    // Wrong lengths are rejected before libsodium sees them, because the verify call reads exactly
    // crypto_sign_BYTES and crypto_sign_PUBLICKEYBYTES through these pointers.
    if (signature.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    // sodium_init may be called on every check; it returns a negative value only when
    // initialisation fails.
    if (sodium_init() < 0) return false;
    return crypto_sign_verify_detached(signature.data(), file.data(), file.size(), key.data()) == 0;
}

ReleaseVerdict CheckRelease(std::span<const unsigned char> file,
                            std::span<const unsigned char> signature, const ReleaseKey& key,
                            const std::string& announcedVersion, std::uint64_t maxBytes) {
    if (file.empty()) return ReleaseVerdict::Empty;
    if (file.size() > maxBytes) return ReleaseVerdict::TooLarge;
    if (!SignatureVerifies(file, signature, key)) return ReleaseVerdict::BadSignature;
    switch (CheckElfExecutable(file)) {
        case ElfExecutableCheck::Runnable: break;
        case ElfExecutableCheck::NotElf: return ReleaseVerdict::NotElf;
        case ElfExecutableCheck::NotAnExecutable: return ReleaseVerdict::NotAnExecutable;
        case ElfExecutableCheck::OtherArchitecture: return ReleaseVerdict::OtherArchitecture;
    }
    const std::string version = ElfVersionOf(file);
    if (version.empty()) return ReleaseVerdict::NoVersion;
    // Any result other than 0 counts as a mismatch, so a note newer than the announced version is
    // refused as well.
    if (CAutoUpdater::CompareVersions(announcedVersion, version) != 0)
        return ReleaseVerdict::OtherVersion;
    return ReleaseVerdict::Accepted;
}

const char* DescribeReleaseVerdict(ReleaseVerdict verdict) {
    switch (verdict) {
        case ReleaseVerdict::Accepted:
            return "signed, this machine's executable, version as announced";
        case ReleaseVerdict::Empty: return "the file is empty";
        case ReleaseVerdict::TooLarge: return "the file is larger than an update may be";
        case ReleaseVerdict::BadSignature:
            return "the signature does not verify with the release key";
        case ReleaseVerdict::NotElf: return "the file is not an ELF file";
        case ReleaseVerdict::NotAnExecutable: return "the file is not an executable program";
        case ReleaseVerdict::OtherArchitecture: return "the program is for another architecture";
        case ReleaseVerdict::NoVersion: return "the program carries no version note";
        case ReleaseVerdict::OtherVersion:
            return "the program's version note is not the version announced";
    }
    // Reached only for a value outside the listed members, since each listed one returns.
    return "unknown";
}

}  // namespace mosswick
