// Leading characters of a label, counted the way the code-page-932 program
// counts bytes.
//
// The labels and paths are UTF-8 here, but the rules that read "the first
// byte" or "the first two bytes" of a text were written for code page 932,
// where an ASCII character takes one byte and a Japanese character two. A
// drive letter and its colon stay two ASCII bytes; a Japanese character is
// taken whole or not at all, so a UTF-8 sequence is never split.
#pragma once

#include <cstddef>
#include <string>

namespace mosswick {

// The longest prefix of `utf8` that takes at most `bytes932` bytes in code
// page 932.
std::string LeadingBytes932(const std::string& utf8, std::size_t bytes932);

}  // namespace mosswick
