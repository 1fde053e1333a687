// Whole-range reads and writes on a file descriptor: every loop that must
// move all of its bytes (or say why not) is one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mosswick {

// Reads until the buffer is full, the file or device ends, or an error;
// `done` says how much was read. 0 or an errno value.
int ReadFully(int fd, std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done);

// Writes all of `data` at `offset` or fails: EIO when the device takes no more.
int WriteFully(int fd, std::uint64_t offset, std::span<const std::byte> data);

// The same at the descriptor's file position (pipes, files opened to append).
int WriteFully(int fd, std::span<const std::byte> data);

}  // namespace mosswick
