// Reading the file version that an executable carries as an ELF note.
//
// The note (written by version_note.c) has the name "Mosswick", type 1 and
// four 16-bit words in the file's byte order: major, minor, patch, build.
#pragma once

#include <span>
#include <string>

namespace mosswick {

inline constexpr char kVersionNoteName[] = "Mosswick";
inline constexpr unsigned kVersionNoteType = 1;

// "major.minor.patch.build" from the file's version note, or an empty text
// when the file cannot be read, is not ELF, or carries no such note. Never
// throws; every size and offset read from the file is checked against it.
std::string ReadElfFileVersion(const std::string& path);

// The same for a file held in memory (a download being checked).
std::string ElfVersionOf(std::span<const unsigned char> image);

// The running program's own version: the note of the file it was started
// from (/proc/self/exe still opens that file after an update moved it).
std::string ReadOwnFileVersion();

}  // namespace mosswick
