#include "recovery/restore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finder/place_verifier.h"
#include "recovery/drive_reader.h"
#include "recovery/restore_steps.h"

namespace mosswick {
namespace {

constexpr std::uint32_t kWindowBytes = 5120;  // ten sectors of 512 bytes
constexpr std::uint32_t kWindowSector = 512;
// Where a lost volume's first sector is looked for, from the gap's start:
// there, one track on (where Windows XP and DOS put the first partition and
// every logical one, behind its EBR) and 1 MiB on (Windows Vista on).
constexpr std::array<std::uint64_t, 3> kWindows{0, 63 * 512, 0x100000};

// What the windows hold: for each, the bytes read and which of its 512-byte
// sectors could be read; the first failure, when one could not.
struct WindowsRead {
    ActionResult failure = ActionResult::Success();  // the place cannot be reached
    std::array<std::uint32_t, kWindows.size()> got{};
    std::array<std::uint16_t, kWindows.size()> readable{};  // one bit per sector
    std::optional<Status> unreadable;                       // the first failed read's status
    std::vector<std::uint64_t> badSectors;                  // offsets, in the drive's sectors
};
static_assert(kWindowBytes / kWindowSector <= 16, "a window's sectors fit the readable mask");

// Reads one window. A read that fails is made again sector by sector (the
// drive's logical sector), so that one bad sector costs only itself.
void ReadWindow(Drive& drive, std::uint64_t at, std::uint32_t sectorSize, std::size_t w,
                std::array<std::byte, kWindowBytes>& window, WindowsRead& read) {
    std::size_t got = 0;
    Status status = drive.ReadUncached(at, window, got);
    if (status.Ok()) {
        read.got[w] = static_cast<std::uint32_t>(std::min<std::size_t>(got, kWindowBytes));
        read.readable[w] = 0xFFFF;
        return;
    }
    const std::uint32_t unit = std::max(sectorSize, kWindowSector);
    for (std::uint32_t i = 0; i < kWindowBytes; i += kWindowSector) {
        std::size_t done = 0;
        const Status piece =
            drive.ReadUncached(at + i, std::span(window).subspan(i, kWindowSector), done);
        if (piece.Ok() && done == kWindowSector) {
            read.readable[w] =
                static_cast<std::uint16_t>(read.readable[w] | (1u << (i / kWindowSector)));
            read.got[w] = i + kWindowSector;
            continue;
        }
        if (piece.Ok()) break;  // the drive ends here
        if (!read.unreadable) read.unreadable = piece;
        const std::uint64_t sector = (at + i) / unit;
        if (read.badSectors.empty() || read.badSectors.back() != sector)
            read.badSectors.push_back(sector);
    }
}

// The windows are read in order; one that cannot be read is read around,
// sector by sector, and the restore goes on to the next: the volume may
// well start in another. A place the drive cannot be positioned at ends
// the restore.
WindowsRead ReadWindows(Drive& drive, std::int64_t scanBase, std::uint32_t sectorSize) {
    WindowsRead read;
    std::array<std::byte, kWindowBytes> window{};
    for (std::size_t w = 0; w < kWindows.size(); ++w) {
        std::int64_t at = 0;
        if (scanBase < 0 ||
            __builtin_add_overflow(scanBase, static_cast<std::int64_t>(kWindows[w]), &at)) {
            read.failure = ActionResult::Failure(ReasonCode::ReadFailed, "SetFilePointer Failed!!",
                                                 Status::Error(EINVAL));
            return read;
        }
        ReadWindow(drive, static_cast<std::uint64_t>(at), sectorSize, w, window, read);
    }
    return read;
}

// "ReadFile Failed!!" with the system's text for the first failed read and
// the unreadable sectors named, when no window gave a volume.
ActionResult UnreadableWindows(const WindowsRead& windows, std::uint32_t sectorSize) {
    // Neighbours as one run: "18441, 18495-18504".
    std::string sectors;
    const std::vector<std::uint64_t>& bad = windows.badSectors;
    for (std::size_t i = 0; i < bad.size();) {
        std::size_t last = i;
        while (last + 1 < bad.size() && bad[last + 1] == bad[last] + 1) ++last;
        sectors += (sectors.empty() ? "" : ", ") + std::to_string(bad[i]);
        if (last > i) sectors += "-" + std::to_string(bad[last]);
        i = last + 1;
    }
    Status status = *windows.unreadable;
    status.detail = "sector" + std::string(bad.size() == 1 ? " " : "s ") + sectors + " (" +
                    std::to_string(std::max(sectorSize, kWindowSector)) +
                    " bytes each) cannot be read";
    return ActionResult::FailureBeforeSystemText(ReasonCode::ReadFailed, "ReadFile Failed!!",
                                                 status);
}

// The first sector, in window order, where a volume starts that the finder
// believes: found by its own boot sector (a backup never is a start),
// passing its checks, starting in the gap. Only whole sectors a window read
// are looked at, so a short read at the drive's end cannot count.
std::optional<finder::Candidate> FirstVolume(finder::SectorReader& reader, const OpenGap& opened,
                                             const WindowsRead& windows) {
    const auto base = static_cast<std::uint64_t>(opened.plan.scanBase);
    for (std::size_t w = 0; w < kWindows.size(); ++w) {
        for (std::uint32_t i = 0; i + kWindowSector <= windows.got[w]; i += kWindowSector) {
            if ((windows.readable[w] & (1u << (i / kWindowSector))) == 0) continue;
            finder::PlaceVerdict verdict = finder::VerifyPlace(
                reader, opened.gap, base + kWindows[w] + i, opened.drive.sizes.bytesPerSector);
            if (verdict.volume) return std::move(*verdict.volume);
        }
    }
    return std::nullopt;
}

}  // namespace

ActionResult RestoreGap(const DriveRef& target, const RegionList& regions, int index) {
    OpenGap opened;
    if (ActionResult opening = OpenSelectedGap(target, regions, index, opened, "restore");
        !opening.Done())
        return opening;

    Drive& drive = *opened.drive.drive;
    const std::uint32_t sectorSize = opened.drive.sizes.bytesPerSector;
    const WindowsRead windows = ReadWindows(drive, opened.plan.scanBase, sectorSize);
    if (!windows.failure.Done()) return windows.failure;
    DriveSectorReader reader(drive, opened.drive.sizes.deviceBytes);
    std::optional<finder::Candidate> volume = FirstVolume(reader, opened, windows);
    if (!volume && windows.unreadable) return UnreadableWindows(windows, sectorSize);
    if (!volume) return ActionResult::Failure(ReasonCode::NoBootSector, kNoBootSectorText);

    FitToGap(*volume, opened.gap, opened.layoutGrid, opened.drive.sizes.bytesPerSector,
             StartsInOnDrive(reader, opened.drive.sizes.bytesPerSector));
    if (ActionResult placing = PlaceVolume(opened, *volume); !placing.Done()) return placing;
    return WriteRestore(opened, *volume);
}

}  // namespace mosswick
