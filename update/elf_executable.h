// Whether a file is a program this machine can run: an ELF executable of
// the machine's class, byte order and processor.
#pragma once

#include <span>

namespace mosswick {

// What the check found wrong, or Runnable.
enum class ElfExecutableCheck {
    Runnable,
    NotElf,             // no ELF header, or one that does not lie within the file
    NotAnExecutable,    // an object file, a shared library, no entry point or nothing to load
    OtherArchitecture,  // another processor, word size or byte order
};

ElfExecutableCheck CheckElfExecutable(std::span<const unsigned char> image);

}  // namespace mosswick
