#include "recovery/restore.h"

#include <algorithm>
#include <array>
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

// What the windows hold, or the failure already shown.
struct WindowsRead {
    ActionResult failure = ActionResult::Success();
    std::array<std::uint32_t, kWindows.size()> got{};  // bytes each window read
};

ActionResult Fail(MessageSink& messages, const std::string& text, std::uint32_t code = 0) {
    messages.Exclamation(text);
    return ActionResult::Failure(text, code);
}

// The windows are read first, in order, as they always were: a seek or read
// that fails ends the restore with its message. What they hold is then
// checked sector by sector.
WindowsRead ReadWindows(DialogState& dlg, HANDLE drive, std::int64_t scanBase) {
    DeviceOps& ops = dlg.ops;
    WindowsRead read;
    std::array<std::uint8_t, kWindowBytes> window{};
    for (std::size_t w = 0; w < kWindows.size(); ++w) {
        if (!SeekTo(ops, drive, scanBase + static_cast<std::int64_t>(kWindows[w]))) {
            read.failure = Fail(dlg.messages, "SetFilePointer Failed!!", ops.GetLastError());
            return read;
        }
        std::uint32_t got = 0;
        if (!ops.ReadFile(drive, window.data(), kWindowBytes, &got)) {
            const std::uint32_t code = ops.GetLastError();
            read.failure = Fail(dlg.messages, "ReadFile Failed!!", code);
            ShowSystemError(ops, dlg.messages, code);
            return read;
        }
        read.got[w] = std::min(got, kWindowBytes);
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
                reader, opened.gap, base + kWindows[w] + i, opened.sizes.bytesPerSector);
            if (verdict.volume) return std::move(*verdict.volume);
        }
    }
    return std::nullopt;
}

}  // namespace

ActionResult OnRestore(DialogState& dlg, const DialogHooks& hooks) {
    OpenGap opened(dlg.ops);
    if (ActionResult opening = OpenSelectedGap(dlg, opened, "restore"); !opening.Done())
        return opening;

    const WindowsRead windows = ReadWindows(dlg, opened.drive.Get(), opened.plan.scanBase);
    if (!windows.failure.Done()) return windows.failure;
    DriveSectorReader reader(dlg.ops, opened.drive.Get(), opened.sizes.deviceBytes);
    std::optional<finder::Candidate> volume = FirstVolume(reader, opened, windows);
    if (!volume) return Fail(dlg.messages, kNoBootSectorText);

    FitToGap(*volume, opened.gap, opened.layoutGrid, opened.sizes.bytesPerSector,
             StartsInOnDrive(reader, opened.sizes.bytesPerSector));
    if (ActionResult placing = PlaceVolume(dlg, opened, *volume); !placing.Done()) return placing;
    return WriteRestore(dlg, hooks, opened, *volume);
}

}  // namespace mosswick
