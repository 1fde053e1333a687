/*
 * Gives each TestReleaseKey a fresh Ed25519 key pair from libsodium, signs bytes and files with
 * detached signatures, and wipes the secret half when the object goes. WithElfMachine patches an
 * ELF header's machine field so a test can publish another architecture's file.
 */
#include "release_signing.h"

#include <sodium.h>

#include <stdexcept>

#include "test_support.h"

namespace mosswick::testing {

TestReleaseKey::TestReleaseKey() {
    // The secret buffer must be exactly libsodium's secret key size.
    static_assert(sizeof m_secret == crypto_sign_SECRETKEYBYTES);
    if (sodium_init() < 0 || crypto_sign_keypair(m_public.data(), m_secret) != 0)
        throw std::runtime_error("libsodium cannot make a key pair");
}

TestReleaseKey::~TestReleaseKey() { sodium_memzero(m_secret, sizeof m_secret); }

std::string TestReleaseKey::Sign(const std::string& bytes) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         m_secret);
    return signature;
}

void TestReleaseKey::SignFile(const std::string& path) const {
    // The signature is written beside the file, at path + kSignatureSuffix.
    WriteFile(path + kSignatureSuffix, Sign(ReadFile(path)));
}

std::string WithElfMachine(std::string elf, unsigned machine) {
    // e_machine: two bytes at 18, in the file's byte order (ours: little).
    elf.at(18) = char(machine & 0xFF);
    // Low byte at 18, high byte at 19: 183 becomes 0xB7 then 0x00. at() throws when the string is
    // shorter than 20 bytes.
    elf.at(19) = char(machine >> 8);
    return elf;
}

}  // namespace mosswick::testing
