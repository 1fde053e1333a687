/*
 * Reads a four-part version from an ELF note, either from a file on disk or from bytes held in
 * memory. Both entry points wrap their input in an elf::ByteSource and pass it to ReadVersion.
 * ReadVersion parses the header, gathers the note areas, reads each area within a size bound, and
 * lets FindVersionIn walk the notes for the one matching kVersionNoteName and kVersionNoteType
 * with an 8-byte descriptor. Any failure along the way yields an empty string rather than an
 * error.
 */
#include "update/elf_version_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "update/elf_layout.h"

namespace mosswick {
namespace {

// Note areas are small; anything larger is not a file we made.
constexpr std::uint64_t kMaxNoteArea = 1 << 20;

// A file opened for reading, closed on every path.
class FileSource : public elf::ByteSource {
public:
    // The size is recorded only for a regular file. A failed open, a failed fstat or a non-regular
    // file leaves m_size at 0, so Usable() is false and any Read of nonzero length fails.
    explicit FileSource(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
            m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileSource() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool Usable() const { return m_fd >= 0 && m_size > 0; }

    std::optional<std::vector<unsigned char>> Read(std::uint64_t offset,
                                                   std::uint64_t length) const override {
        // Written as length > m_size - offset so that a huge length taken from the file cannot
        // wrap around. For example, with size 100, offset 90 and length 20, the read fails because
        // 20 > 10.
        if (offset > m_size || length > m_size - offset) return std::nullopt;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < bytes.size()) {
            // pread may return fewer bytes than asked, so the loop resumes where it stopped. A
            // return of 0, such as when the file ended early, or an error gives nullopt.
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

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t align) {
    // Rounds up to a multiple of align, for example RoundUp(9, 4) = 12 and RoundUp(8, 4) = 8. Here
    // align is always 4 or 8.
    return (value + align - 1) / align * align;
}

std::string FindVersionIn(const std::vector<unsigned char>& notes, std::uint64_t align,
                          const elf::ByteOrder& order) {
    // Notes are padded to 4 bytes, or to 8 in areas aligned to 8.
    const std::uint64_t pad = align == 8 ? 8 : 4;
    // sizeof counts the terminating NUL, so a matching note's namesz must include it too.
    const std::uint64_t nameSize = sizeof(kVersionNoteName);
    std::uint64_t pos = 0;
    // Each note begins with three 4-byte words: the name size, the descriptor size and the type.
    // The walk stops when fewer than 12 bytes remain.
    while (notes.size() - pos >= 12) {
        const std::uint64_t namesz = order.Get(&notes[pos], 4);
        const std::uint64_t descsz = order.Get(&notes[pos + 4], 4);
        const std::uint64_t type = order.Get(&notes[pos + 8], 4);
        const std::uint64_t nameAt = pos + 12;
        // With namesz 9 and pad 4, descAt is pos + 24, and with descsz 8, next is pos + 32.
        const std::uint64_t descAt = nameAt + RoundUp(namesz, pad);
        const std::uint64_t next = descAt + RoundUp(descsz, pad);
        // Checking descAt first keeps notes.size() - descAt from underflowing. A descriptor that
        // runs past the area ends the walk.
        if (descAt > notes.size() || descsz > notes.size() - descAt) break;
        if (type == kVersionNoteType && namesz == nameSize && descsz == 8 &&
            std::memcmp(&notes[nameAt], kVersionNoteName, nameSize) == 0) {
            char text[32];
            // Each word is at most 65535, so the longest text is 23 characters and fits in the
            // buffer.
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(order.Get(&notes[descAt], 2)),
                          unsigned(order.Get(&notes[descAt + 2], 2)),
                          unsigned(order.Get(&notes[descAt + 4], 2)),
                          unsigned(order.Get(&notes[descAt + 6], 2)));
            return text;
        }
        // next <= pos catches sizes large enough to wrap around, which would otherwise loop
        // forever or move backwards.
        if (next <= pos || next > notes.size()) break;
        pos = next;
    }
    return {};
}

std::string ReadVersion(const elf::ByteSource& source) {
    const auto header = elf::ReadHeader(source);
    if (!header) return {};
    // Note areas from the program headers first (what the loader sees),
    // then from the section headers (files without a note segment).
    std::vector<elf::Segment> areas;
    // Segments are queued before sections and the first area with a match wins, so a note
    // described by both is taken from the segment.
    for (const elf::Segment& s : elf::ProgramHeaders(source, *header))
        if (s.type == elf::kPtNote) areas.push_back(s);
    for (const elf::Segment& s : elf::SectionHeaders(source, *header))
        if (s.type == elf::kShtNote) areas.push_back(s);

    for (const elf::Segment& area : areas) {
        // An area under 12 bytes cannot hold a note header. Larger areas are skipped unread, which
        // bounds the allocation in Read.
        if (area.size < 12 || area.size > kMaxNoteArea) continue;
        const auto notes = source.Read(area.offset, area.size);
        if (!notes) continue;
        std::string version = FindVersionIn(*notes, area.align, header->order);
        if (!version.empty()) return version;
    }
    return {};
}

}  // namespace

std::string ReadElfFileVersion(const std::string& path) {
    const FileSource file(path);
    // A missing, unreadable, non-regular or empty file returns an empty text without any parsing.
    if (!file.Usable()) return {};
    return ReadVersion(file);
}

std::string ElfVersionOf(std::span<const unsigned char> image) {
    return ReadVersion(elf::MemorySource(image));
}

std::string ReadOwnFileVersion() { return ReadElfFileVersion("/proc/self/exe"); }

}  // namespace mosswick
