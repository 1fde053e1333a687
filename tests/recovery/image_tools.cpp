/*
 * Lists the 512-byte sectors in which two disk images differ, the sectors that hold partition
 * tables in one or more layouts, and a disk image's layout as the platform layer reads it.
 * DifferingSectors compares only the 1 MiB blocks that hold data in either file, using DataRanges
 * to skip holes. TableSectors takes layouts from ReadLayout, so a test can check that every
 * changed sector is a table sector.
 */
#include "tests/recovery/image_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "disk/mbr_table.h"
#include "platform/linux_devices.h"

namespace mosswick::testing {

namespace {

// The byte ranges of a file that hold data; holes read as zeros and need no
// look (a 3 TB sparse image is read in a moment).
std::vector<std::pair<std::uint64_t, std::uint64_t>> DataRanges(int fd, std::uint64_t size) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    off_t at = 0;
    while (static_cast<std::uint64_t>(at) < size) {
        // SEEK_DATA fails once no data lies at or after `at`, which ends the walk.
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        // If the hole cannot be found, the range runs to the end of the compared size.
        if (hole < 0) hole = static_cast<off_t>(size);
        ranges.emplace_back(static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole));
        at = hole;
    }
    return ranges;
}

}  // namespace

std::set<std::uint64_t> DifferingSectors(const std::string& a, const std::string& b) {
    std::set<std::uint64_t> out;
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat sa {
    }, sb{};
    if (fa < 0 || fb < 0 || ::fstat(fa, &sa) != 0 || ::fstat(fb, &sb) != 0) {
        // ~0ULL marks a failure to open or stat; no sector index of a real image reaches it.
        out.insert(~0ULL);
    } else {
        // Only the common prefix is compared, after the size mismatch is marked.
        if (sa.st_size != sb.st_size) out.insert(~0ULL);  // sizes differ
        const auto size = static_cast<std::uint64_t>(std::min(sa.st_size, sb.st_size));
        auto ranges = DataRanges(fa, size);
        const auto more = DataRanges(fb, size);
        // A block holding data in only one file can still differ, so both files' ranges are
        // walked.
        ranges.insert(ranges.end(), more.begin(), more.end());
        std::vector<char> ba(1 << 20), bb(1 << 20);
        std::set<std::uint64_t> seen;  // 1 MiB blocks already compared
        for (const auto& [from, to] : ranges) {
            for (std::uint64_t block = from / ba.size() * ba.size(); block < to;
                 block += ba.size()) {
                // Ranges from the two files overlap, so each block is compared once.
                if (!seen.insert(block).second) continue;
                // The last block is cut at the compared size: with 1.5 MiB, the block at 1 MiB
                // reads 512 KiB.
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(ba.size(), size - block));
                // Zeroed first, so bytes a short read leaves untouched compare as zeros.
                std::fill(ba.begin(), ba.end(), 0);
                std::fill(bb.begin(), bb.end(), 0);
                if (::pread(fa, ba.data(), n, static_cast<off_t>(block)) < 0 ||
                    ::pread(fb, bb.data(), n, static_cast<off_t>(block)) < 0)
                    out.insert(~0ULL);
                for (std::size_t off = 0; off < n; off += 512)
                    if (std::memcmp(ba.data() + off, bb.data() + off,
                                    std::min<std::size_t>(512, n - off)) != 0)
                        out.insert((block + off) / 512);
            }
        }
    }
    if (fa >= 0) ::close(fa);
    if (fb >= 0) ::close(fb);
    return out;
}

std::set<std::uint64_t> TableSectors(const std::vector<DRIVE_LAYOUT_INFORMATION>& layouts) {
    // Sector 0 is always counted, for the MBR.
    std::set<std::uint64_t> out{0};
    for (const auto& layout : layouts)
        for (std::uint32_t i = 0; i < layout.PartitionCount && i < std::uint32_t(kLayoutEntries);
             ++i) {
            const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
            // Only container entries name an EBR; an extended entry at byte 80325 × 512 adds
            // sector 80325.
            if (HoldsPartition(e) && IsContainerType(e.PartitionType))
                out.insert(std::uint64_t(e.StartingOffset) / 512);
        }
    return out;
}

bool ReadLayout(const std::string& image, DRIVE_LAYOUT_INFORMATION& out) {
    // Zeroed first, so a false return leaves an empty layout.
    std::memset(&out, 0, sizeof out);
    LinuxDevices devices({image});
    std::unique_ptr<Drive> drive;
    if (devices.OpenDrive(image, drive).Failed()) return false;
    std::unique_ptr<PartitionTable> table;
    // A table that is not MBR also gives false.
    if (ReadPartitionTable(*drive, table).Failed() || !AsMbr(*table)) return false;
    out = AsMbr(*table)->AsRead();
    return true;
}

}  // namespace mosswick::testing
