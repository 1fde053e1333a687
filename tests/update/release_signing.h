// A release key pair made for the tests, and what they publish with it.
#pragma once

#include <string>

#include "update/release_key.h"

namespace mosswick::testing {

// A fresh Ed25519 key pair; its public half is what a build compiles in.
class TestReleaseKey {
public:
    TestReleaseKey();
    ~TestReleaseKey();
    TestReleaseKey(const TestReleaseKey&) = delete;
    TestReleaseKey& operator=(const TestReleaseKey&) = delete;

    const ReleaseKey& Public() const { return m_public; }
    // The detached signature of `bytes`: 64 bytes, as the server holds it.
    std::string Sign(const std::string& bytes) const;
    // Signs the file at `path` into `path` + ".sig".
    void SignFile(const std::string& path) const;

private:
    ReleaseKey m_public{};
    unsigned char m_secret[64] = {};
};

// `elf` with its machine field set to `machine` (EM_AARCH64 is 183).
std::string WithElfMachine(std::string elf, unsigned machine);

}  // namespace mosswick::testing
