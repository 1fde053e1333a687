// mosswick-sign: the release key and the signatures the update check asks
// for.
//
//   mosswick-sign keygen SECRET_KEY_FILE
//   mosswick-sign sign SECRET_KEY_FILE EXECUTABLE
//   mosswick-sign verify PUBLIC_KEY EXECUTABLE VERSION
//
// The secret key file holds the key's 32-byte seed as 64 hexadecimal
// digits; it is made with mode 0600 and never over an existing file.
// `sign` writes EXECUTABLE.sig, the 64-byte detached Ed25519 signature that
// is published beside the executable. `verify` runs the update check's own
// check on EXECUTABLE and EXECUTABLE.sig.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "update/download_folder.h"
#include "update/elf_version_note.h"
#include "update/release_check.h"
#include "update/release_key.h"

namespace mosswick {
namespace {

// Exit status 2 for wrong usage keeps it distinct from the 1 returned by Fail.
constexpr int kUsageError = 2;
// A secret key file is one line: 64 hexadecimal digits and a line break.
constexpr std::uint64_t kMaxKeyFile = 4096;

using Seed = std::array<unsigned char, crypto_sign_SEEDBYTES>;
using SecretKey = std::array<unsigned char, crypto_sign_SECRETKEYBYTES>;

int Usage() {
    std::fputs(
        "usage: mosswick-sign keygen SECRET_KEY_FILE\n"
        "       mosswick-sign sign SECRET_KEY_FILE EXECUTABLE\n"
        "       mosswick-sign verify PUBLIC_KEY EXECUTABLE VERSION\n",
        stderr);
    return kUsageError;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "mosswick-sign: %s\n", what.c_str());
    return 1;
}

// Creates `path` exclusively, never through a link, and writes `bytes`.
bool WriteNewFile(const std::string& path, const void* bytes, std::size_t size, mode_t mode) {
    // O_EXCL makes the call fail when the path already exists, and O_NOFOLLOW refuses a symbolic
    // link as the final component; `mode` only applies to a newly created file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // A short write counts as a failure, and the data must reach the disk before the result counts
    // as written.
    const bool written = ::write(fd, bytes, size) == ssize_t(size) && ::fsync(fd) == 0;
    // The descriptor is always closed; a failing close also fails the whole write.
    return (::close(fd) == 0) && written;
}

bool ReadSecretKey(const std::string& path, SecretKey& secret, ReleaseKey& publicKey) {
    std::vector<unsigned char> text;
    // The file is read with a 4096-byte limit.
    if (!ReadWholeFile(path, kMaxKeyFile, text)) return false;
    std::string hex(text.begin(), text.end());
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    // The seed has the public key's length and is written the same way.
    const auto seed = ParseReleaseKey(hex);
    // The hex text and the raw file bytes are wiped whether or not parsing succeeded.
    sodium_memzero(hex.data(), hex.size());
    sodium_memzero(text.data(), text.size());
    if (!seed) return false;
    Seed bytes{};
    std::memcpy(bytes.data(), seed->data(), bytes.size());
    // Both halves of the key pair are rebuilt from the seed, so the public key needed for the
    // self-check in Sign comes from the secret file alone.
    const bool made = crypto_sign_seed_keypair(publicKey.data(), secret.data(), bytes.data()) == 0;
    sodium_memzero(bytes.data(), bytes.size());
    return made;
}

int Keygen(const std::string& secretPath) {
    ReleaseKey publicKey{};
    SecretKey secret{};
    // A fresh random key pair is made, and only its seed is stored.
    crypto_sign_keypair(publicKey.data(), secret.data());
    Seed seed{};
    crypto_sign_ed25519_sk_to_seed(seed.data(), secret.data());
    ReleaseKey seedAsKey{};
    // The seed has the same 32-byte size as a public key, so it is copied into one to reuse
    // FormatReleaseKey.
    std::memcpy(seedAsKey.data(), seed.data(), seed.size());
    const std::string line = FormatReleaseKey(seedAsKey) + "\n";
    const bool written = WriteNewFile(secretPath, line.data(), line.size(), 0600);
    sodium_memzero(seed.data(), seed.size());
    sodium_memzero(seedAsKey.data(), seedAsKey.size());
    sodium_memzero(secret.data(), secret.size());
    if (!written)
        return Fail("cannot make " + secretPath + ": " + std::strerror(errno) +
                    " (an existing key is never replaced)");
    // Only the public key goes to standard output, so a script can capture it; the guidance goes
    // to standard error.
    std::printf("%s\n", FormatReleaseKey(publicKey).c_str());
    std::fprintf(stderr,
                 "mosswick-sign: secret key in %s (keep it offline); build the release with\n"
                 "  -DMOSSWICK_RELEASE_PUBLIC_KEY=%s\n",
                 secretPath.c_str(), FormatReleaseKey(publicKey).c_str());
    return 0;
}

int Sign(const std::string& secretPath, const std::string& executable) {
    SecretKey secret{};
    ReleaseKey publicKey{};
    if (!ReadSecretKey(secretPath, secret, publicKey))
        return Fail("cannot read a secret key from " + secretPath);
    std::vector<unsigned char> file;
    // An empty file is refused as well as one that cannot be read or exceeds kMaxExecutableBytes.
    if (!ReadWholeFile(executable, kMaxExecutableBytes, file) || file.empty())
        return Fail("cannot read " + executable + " (or it is empty or too large)");
    // The signed version is the one read from the executable's own ELF note, so it cannot differ
    // from what the file carries.
    const std::string version = ElfVersionOf(file);
    if (version.empty()) return Fail(executable + " carries no version note: not a release build");

    std::array<unsigned char, crypto_sign_BYTES> signature{};
    // The detached signature covers every byte of the file.
    crypto_sign_detached(signature.data(), nullptr, file.data(), file.size(), secret.data());
    sodium_memzero(secret.data(), secret.size());
    // The new signature is checked with the same check the updater uses before anything is
    // written, so a signature that check would reject is never published.
    const ReleaseVerdict verdict = CheckRelease(file, signature, publicKey, version);
    if (verdict != ReleaseVerdict::Accepted)
        return Fail(executable + ": " + DescribeReleaseVerdict(verdict));

    const std::string sigPath = executable + kSignatureSuffix;
    ::unlink(sigPath.c_str());
    if (!WriteNewFile(sigPath, signature.data(), signature.size(), 0644))
        return Fail("cannot write " + sigPath + ": " + std::strerror(errno));
    std::printf("%s\n", version.c_str());
    std::fprintf(stderr, "mosswick-sign: wrote %s; publish update.txt with %s\n", sigPath.c_str(),
                 version.c_str());
    return 0;
}

int Verify(const std::string& publicHex, const std::string& executable,
           const std::string& version) {
    const auto key = ParseReleaseKey(publicHex);
    if (!key) return Fail("the public key must be 64 hexadecimal digits");
    std::vector<unsigned char> file, signature;
    if (!ReadWholeFile(executable, kMaxExecutableBytes, file))
        return Fail("cannot read " + executable + " (or it is too large)");
    // The read allows one byte beyond the signature size, as the updater's ReadSignature does.
    if (!ReadWholeFile(executable + kSignatureSuffix, kReleaseSignatureBytes + 1, signature))
        return Fail("cannot read " + executable + kSignatureSuffix);
    const ReleaseVerdict verdict = CheckRelease(file, signature, *key, version);
    std::printf("%s: %s\n", executable.c_str(), DescribeReleaseVerdict(verdict));
    // The exit status is 0 only for an accepted release.
    return verdict == ReleaseVerdict::Accepted ? 0 : 1;
}

}  // namespace
}  // namespace mosswick

int main(int argc, char** argv) {
    using namespace mosswick;
    // libsodium must be initialised before any of its calls.
    if (sodium_init() < 0) return Fail("libsodium cannot be initialised");
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Commands are chosen by exact argument count; any other combination prints the usage and
    // exits with 2.
    if (args.size() == 2 && args[0] == "keygen") return Keygen(args[1]);
    if (args.size() == 3 && args[0] == "sign") return Sign(args[1], args[2]);
    if (args.size() == 4 && args[0] == "verify") return Verify(args[1], args[2], args[3]);
    return Usage();
}
