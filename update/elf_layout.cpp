/*
 * Reads ELF headers from any ByteSource, checking bounds at every step. ReadHeader checks the
 * magic, class and byte order, chooses the 32-bit or 64-bit Layout and keeps the header's bytes.
 * ProgramHeaders and SectionHeaders pass their table's field offsets to ReadTable, which decodes
 * each entry in the file's byte order.
 */
#include "update/elf_layout.h"

#include <cstring>

namespace mosswick::elf {
namespace {

// Each table lists one ELF class's field offsets in the order of Layout's members.
constexpr Layout kElf32{52, 4, 16, 18, 20, 24, 28, 32, 42, 44, 46, 48, 0, 4, 16, 28, 4, 16, 20, 32};
constexpr Layout kElf64{64, 8, 16, 18, 20, 24, 32, 40, 54, 56, 58, 60, 0, 8, 32, 48, 4, 24, 32, 48};

struct Table {
    int offField, entsizeField, countField, typeField, offsetField, sizeField, alignField;
};

std::vector<Segment> ReadTable(const ByteSource& source, const Header& header, const Table& t) {
    const Layout& elf = *header.layout;
    const std::uint64_t tableOffset = header.Address(t.offField);
    const std::uint64_t entrySize = header.Field(t.entsizeField, 2);
    const std::uint64_t count = header.Field(t.countField, 2);
    // An entry must be long enough to reach the end of its align field, so a table whose entry
    // size is shorter is refused before any entry is decoded.
    const std::uint64_t needed = std::uint64_t(t.alignField + elf.addrWidth);
    // Entry size and count both come from 2-byte fields and the count is capped, so entrySize *
    // count stays small and cannot overflow.
    if (tableOffset == 0 || count == 0 || count > kMaxHeaders || entrySize < needed) return {};
    // The whole table is read in one call, so every entry is known to lie within the source before
    // any of them is decoded.
    const auto table = source.Read(tableOffset, entrySize * count);
    if (!table) return {};
    std::vector<Segment> entries;
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* entry = table->data() + i * entrySize;
        entries.push_back({std::uint32_t(header.order.Get(entry + t.typeField, 4)),
                           header.order.Get(entry + t.offsetField, elf.addrWidth),
                           header.order.Get(entry + t.sizeField, elf.addrWidth),
                           header.order.Get(entry + t.alignField, elf.addrWidth)});
    }
    return entries;
}

}  // namespace

std::optional<std::vector<unsigned char>> MemorySource::Read(std::uint64_t offset,
                                                             std::uint64_t length) const {
    // The offset is checked against the size first and the length against the remaining bytes
    // second, so offset + length is never computed and cannot wrap.
    if (offset > m_bytes.size() || length > m_bytes.size() - offset) return std::nullopt;
    const auto part = m_bytes.subspan(std::size_t(offset), std::size_t(length));
    return std::vector<unsigned char>(part.begin(), part.end());
}

std::uint64_t ByteOrder::Get(const unsigned char* p, int width) const {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        // Example: the bytes 01 02 with width 2 give 0x0201 in little-endian order and 0x0102 in
        // big-endian order.
        const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        value |= std::uint64_t(p[i]) << shift;
    }
    return value;
}

std::optional<Header> ReadHeader(const ByteSource& source) {
    const auto ident = source.Read(0, 16);
    if (!ident || std::memcmp(ident->data(),
                              "\x7f"
                              "ELF",
                              4) != 0)
        return std::nullopt;
    Header header;
    header.elfClass = (*ident)[4];
    const unsigned data = (*ident)[5];
    if ((header.elfClass != kClass32 && header.elfClass != kClass64) ||
        (data != kLittleEndian && data != kBigEndian))
        return std::nullopt;
    header.layout = header.elfClass == kClass32 ? &kElf32 : &kElf64;
    header.order.bigEndian = data == kBigEndian;
    // The full header is read only once the class has fixed its size; a file shorter than that
    // header is rejected.
    auto bytes = source.Read(0, std::uint64_t(header.layout->headerSize));
    if (!bytes) return std::nullopt;
    header.bytes = std::move(*bytes);
    return header;
}

std::vector<Segment> ProgramHeaders(const ByteSource& source, const Header& header) {
    const Layout& l = *header.layout;
    return ReadTable(source, header,
                     {l.phoff, l.phentsize, l.phnum, l.pType, l.pOffset, l.pFilesz, l.pAlign});
}

std::vector<Segment> SectionHeaders(const ByteSource& source, const Header& header) {
    const Layout& l = *header.layout;
    return ReadTable(source, header,
                     {l.shoff, l.shentsize, l.shnum, l.shType, l.shOffset, l.shSize, l.shAlign});
}

}  // namespace mosswick::elf
