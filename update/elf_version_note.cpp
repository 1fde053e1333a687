#include "update/elf_version_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace mosswick {
namespace {

constexpr std::uint32_t kPtNote = 4;
constexpr std::uint32_t kShtNote = 7;
// Headers and note areas are small; anything larger is not a file we made.
constexpr std::uint64_t kMaxHeaders = 4096;
constexpr std::uint64_t kMaxNoteArea = 1 << 20;

// A file opened for reading, closed on every path.
class FileReader {
public:
    explicit FileReader(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
            m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileReader() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool Usable() const { return m_fd >= 0 && m_size > 0; }

    // Exactly `length` bytes at `offset`, or nothing when they are not all there.
    std::optional<std::vector<unsigned char>> Read(std::uint64_t offset,
                                                   std::uint64_t length) const {
        if (offset > m_size || length > m_size - offset) return std::nullopt;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(m_fd, bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n <= 0) return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
        return bytes;
    }

private:
    int m_fd;
    std::uint64_t m_size = 0;
};

// Fixed-width fields in the file's own byte order.
struct ByteOrder {
    bool bigEndian = false;

    std::uint64_t Get(const unsigned char* p, int width) const {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
            value |= std::uint64_t(p[i]) << shift;
        }
        return value;
    }
};

struct NoteArea {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t align;
};

// Where one ELF class keeps the fields we need.
struct ElfLayout {
    int headerSize;
    int addrWidth;
    int phoff, shoff, phentsize, phnum, shentsize, shnum;
    int pType, pOffset, pFilesz, pAlign;
    int shType, shOffset, shSize, shAlign;
};

constexpr ElfLayout kElf32{52, 4, 28, 32, 42, 44, 46, 48, 0, 4, 16, 28, 4, 16, 20, 32};
constexpr ElfLayout kElf64{64, 8, 32, 40, 54, 56, 58, 60, 0, 8, 32, 48, 4, 24, 32, 48};

// Note areas from the program headers (what the loader sees) and from the
// section headers (what survives in files without a note segment).
std::vector<NoteArea> FindNoteAreas(const FileReader& file, const ElfLayout& elf,
                                    const ByteOrder& order,
                                    const std::vector<unsigned char>& header) {
    std::vector<NoteArea> areas;
    struct Table {
        int offField, entsizeField, countField, typeField, offsetField, sizeField, alignField;
        std::uint32_t noteType;
    };
    const Table tables[] = {
        {elf.phoff, elf.phentsize, elf.phnum, elf.pType, elf.pOffset, elf.pFilesz, elf.pAlign,
         kPtNote},
        {elf.shoff, elf.shentsize, elf.shnum, elf.shType, elf.shOffset, elf.shSize, elf.shAlign,
         kShtNote},
    };
    for (const Table& t : tables) {
        const std::uint64_t tableOffset = order.Get(&header[t.offField], elf.addrWidth);
        const std::uint64_t entrySize = order.Get(&header[t.entsizeField], 2);
        const std::uint64_t count = order.Get(&header[t.countField], 2);
        const std::uint64_t needed = std::uint64_t(t.alignField + elf.addrWidth);
        if (tableOffset == 0 || count == 0 || count > kMaxHeaders || entrySize < needed) continue;
        const auto table = file.Read(tableOffset, entrySize * count);
        if (!table) continue;
        for (std::uint64_t i = 0; i < count; ++i) {
            const unsigned char* entry = table->data() + i * entrySize;
            if (order.Get(entry + t.typeField, 4) != t.noteType) continue;
            areas.push_back({order.Get(entry + t.offsetField, elf.addrWidth),
                             order.Get(entry + t.sizeField, elf.addrWidth),
                             order.Get(entry + t.alignField, elf.addrWidth)});
        }
    }
    return areas;
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t align) {
    return (value + align - 1) / align * align;
}

std::string FindVersionIn(const std::vector<unsigned char>& notes, std::uint64_t align,
                          const ByteOrder& order) {
    // Notes are padded to 4 bytes, or to 8 in areas aligned to 8.
    const std::uint64_t pad = align == 8 ? 8 : 4;
    const std::uint64_t nameSize = sizeof(kVersionNoteName);
    std::uint64_t pos = 0;
    while (notes.size() - pos >= 12) {
        const std::uint64_t namesz = order.Get(&notes[pos], 4);
        const std::uint64_t descsz = order.Get(&notes[pos + 4], 4);
        const std::uint64_t type = order.Get(&notes[pos + 8], 4);
        const std::uint64_t nameAt = pos + 12;
        const std::uint64_t descAt = nameAt + RoundUp(namesz, pad);
        const std::uint64_t next = descAt + RoundUp(descsz, pad);
        if (descAt > notes.size() || descsz > notes.size() - descAt) break;
        if (type == kVersionNoteType && namesz == nameSize && descsz == 8 &&
            std::memcmp(&notes[nameAt], kVersionNoteName, nameSize) == 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(order.Get(&notes[descAt], 2)),
                          unsigned(order.Get(&notes[descAt + 2], 2)),
                          unsigned(order.Get(&notes[descAt + 4], 2)),
                          unsigned(order.Get(&notes[descAt + 6], 2)));
            return text;
        }
        if (next <= pos || next > notes.size()) break;
        pos = next;
    }
    return {};
}

}  // namespace

std::string ReadElfFileVersion(const std::string& path) {
    const FileReader file(path);
    if (!file.Usable()) return {};
    const auto ident = file.Read(0, 16);
    if (!ident || std::memcmp(ident->data(),
                              "\x7f"
                              "ELF",
                              4) != 0)
        return {};
    const unsigned elfClass = (*ident)[4];
    const unsigned data = (*ident)[5];
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) return {};
    const ElfLayout& elf = elfClass == 1 ? kElf32 : kElf64;
    const ByteOrder order{data == 2};
    const auto header = file.Read(0, std::uint64_t(elf.headerSize));
    if (!header) return {};

    for (const NoteArea& area : FindNoteAreas(file, elf, order, *header)) {
        if (area.size < 12 || area.size > kMaxNoteArea) continue;
        const auto notes = file.Read(area.offset, area.size);
        if (!notes) continue;
        std::string version = FindVersionIn(*notes, area.align, order);
        if (!version.empty()) return version;
    }
    return {};
}

std::string ReadOwnFileVersion() { return ReadElfFileVersion("/proc/self/exe"); }

}  // namespace mosswick
