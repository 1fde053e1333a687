/*
 * Decides whether a byte image is a program this build's machine can run. It reads the ELF header
 * and compares its class, byte order and machine number with constants fixed at compile time. It
 * then reads the program headers to tell a runnable program apart from a library or an object
 * file.
 */
#include "update/elf_executable.h"

#include <elf.h>

#include <algorithm>

#include "update/elf_layout.h"

namespace mosswick {
namespace {

// This build's processor, as e_machine names it.
constexpr unsigned kThisMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__i386__)
    EM_386;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__arm__)
    EM_ARM;
#elif defined(__riscv)
    EM_RISCV;
#elif defined(__powerpc__)
    // On PowerPC, the word size chooses between the 64-bit and the 32-bit machine number.
    sizeof(void*) == 8 ? EM_PPC64 : EM_PPC;
#elif defined(__s390x__)
    EM_S390;
#elif defined(__mips__)
    EM_MIPS;
#elif defined(__loongarch__)
    258;  // EM_LOONGARCH
#else
#error "name this processor's ELF machine number here"
#endif

constexpr unsigned kThisClass = sizeof(void*) == 8 ? elf::kClass64 : elf::kClass32;
constexpr bool kThisBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

}  // namespace

ElfExecutableCheck CheckElfExecutable(std::span<const unsigned char> image) {
    const elf::MemorySource source(image);
    const auto header = elf::ReadHeader(source);
    if (!header) return ElfExecutableCheck::NotElf;
    const elf::Layout& l = *header->layout;
    if (header->elfClass != kThisClass || header->order.bigEndian != kThisBigEndian ||
        header->Field(l.machine, 2) != kThisMachine)
        return ElfExecutableCheck::OtherArchitecture;

    const auto segments = elf::ProgramHeaders(source, *header);
    // A segment counts only if it is non-empty and its file range lies inside the image. The check
    // compares size with image.size() - offset, so offset + size is never computed and cannot
    // overflow.
    const auto has = [&](std::uint32_t type) {
        return std::any_of(segments.begin(), segments.end(), [&](const elf::Segment& s) {
            return s.type == type && s.size > 0 && s.offset <= image.size() &&
                   s.size <= image.size() - s.offset;
        });
    };
    // A position-independent program is of the shared type too; unlike a
    // library it names the loader that runs it.
    const std::uint64_t type = header->Field(l.type, 2);
    const bool program =
        type == elf::kTypeExecutable || (type == elf::kTypeShared && has(elf::kPtInterp));
    // Besides the type, the header must carry the current ELF version and a non-zero entry
    // address, and the file must have at least one loadable segment that lies within the image.
    if (!program || header->Field(l.version, 4) != EV_CURRENT || header->Address(l.entry) == 0 ||
        !has(elf::kPtLoad))
        return ElfExecutableCheck::NotAnExecutable;
    return ElfExecutableCheck::Runnable;
}

}  // namespace mosswick
