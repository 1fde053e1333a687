#include "recovery/restore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>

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

// What the windows hold, or the failure.
struct WindowsRead {
    ActionResult failure = ActionResult::Success();
    std::array<std::uint32_t, kWindows.size()> got{};  // bytes each window read
};

// The windows are read first, in order, as they always were: a read that
// fails ends the restore with its message, as does a place the drive
// cannot be positioned at. What they hold is then checked sector by sector.
WindowsRead ReadWindows(Drive& drive, std::int64_t scanBase) {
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
        std::size_t got = 0;
        if (Status status = drive.ReadAt(static_cast<std::uint64_t>(at), window, got);
            status.Failed()) {
            read.failure = ActionResult::FailureBeforeSystemText(ReasonCode::ReadFailed,
                                                                 "ReadFile Failed!!", status);
            return read;
        }
        read.got[w] = static_cast<std::uint32_t>(std::min<std::size_t>(got, kWindowBytes));
    }
    return read;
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
    const WindowsRead windows = ReadWindows(drive, opened.plan.scanBase);
    if (!windows.failure.Done()) return windows.failure;
    DriveSectorReader reader(drive, opened.drive.sizes.deviceBytes);
    std::optional<finder::Candidate> volume = FirstVolume(reader, opened, windows);
    if (!volume) return ActionResult::Failure(ReasonCode::NoBootSector, kNoBootSectorText);

    FitToGap(*volume, opened.gap, opened.layoutGrid, opened.drive.sizes.bytesPerSector,
             StartsInOnDrive(reader, opened.drive.sizes.bytesPerSector));
    if (ActionResult placing = PlaceVolume(opened, *volume); !placing.Done()) return placing;
    return WriteRestore(opened, *volume);
}

}  // namespace mosswick
