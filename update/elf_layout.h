// The parts of an ELF file's headers that the version reader and the
// check of a downloaded executable look at, for both classes and byte
// orders, read from any source of bytes with every size checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mosswick::elf {

inline constexpr unsigned kClass32 = 1, kClass64 = 2;
inline constexpr unsigned kLittleEndian = 1, kBigEndian = 2;
inline constexpr std::uint32_t kPtLoad = 1, kPtInterp = 3, kPtNote = 4;
inline constexpr std::uint32_t kShtNote = 7;
inline constexpr unsigned kTypeExecutable = 2, kTypeShared = 3;
// Header tables are small; a larger count is not a file we made.
inline constexpr std::uint64_t kMaxHeaders = 4096;

// Bytes of a file or of memory, read whole or not at all.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Exactly `length` bytes at `offset`, or nothing when they are not all there.
    virtual std::optional<std::vector<unsigned char>> Read(std::uint64_t offset,
                                                           std::uint64_t length) const = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const unsigned char> bytes) : m_bytes(bytes) {}
    std::optional<std::vector<unsigned char>> Read(std::uint64_t offset,
                                                   std::uint64_t length) const override;

private:
    std::span<const unsigned char> m_bytes;
};

// Fixed-width fields in the file's own byte order.
struct ByteOrder {
    bool bigEndian = false;
    std::uint64_t Get(const unsigned char* p, int width) const;
};

// Where one ELF class keeps the fields read here.
struct Layout {
    int headerSize;
    int addrWidth;
    int type, machine, version, entry;
    int phoff, shoff, phentsize, phnum, shentsize, shnum;
    int pType, pOffset, pFilesz, pAlign;
    int shType, shOffset, shSize, shAlign;
};

// One entry of the program or the section header table.
struct Segment {
    std::uint32_t type;
    std::uint64_t offset, size, align;
};

// The file header, read and checked: magic, class, byte order.
struct Header {
    unsigned elfClass = 0;
    ByteOrder order;
    const Layout* layout = nullptr;
    std::vector<unsigned char> bytes;

    std::uint64_t Field(int at, int width) const {
        return order.Get(&bytes[std::size_t(at)], width);
    }
    std::uint64_t Address(int at) const { return Field(at, layout->addrWidth); }
};

std::optional<Header> ReadHeader(const ByteSource& source);

// The program headers (what the loader sees) or the section headers;
// empty when the table is absent or does not lie within the file.
std::vector<Segment> ProgramHeaders(const ByteSource& source, const Header& header);
std::vector<Segment> SectionHeaders(const ByteSource& source, const Header& header);

}  // namespace mosswick::elf
