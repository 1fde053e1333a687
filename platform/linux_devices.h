// The drives and volumes of a Linux machine behind the core's drive seam
// (disk/drive.h): disk-image files and whole-disk block devices stand for
// physical drives, byte ranges and partition devices for volumes, and an
// emulated letter table for the drive letters.
//
// OpenDrive may be called from two threads at once (a search reads on a
// thread of its own); the letter table and the volumes belong to the
// thread that runs the front end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/drive.h"
#include "platform/change_journal_place.h"
#include "platform/drive_backend.h"
#include "platform/letter_table.h"

namespace mosswick {

class WriterRegistry;

class LinuxDevices : public Devices {
public:
    // The listed drives, in list order: the letters D: to Z: go to their
    // volumes. Any image file or whole-disk device can still be opened as a
    // physical drive; only the listed ones get letters.
    // `journal`: where the undo journals of changes made to these drives are
    // kept (the front ends choose it once and show its notice).
    explicit LinuxDevices(std::vector<std::string> drivePaths,
                          JournalPlace journal = ChooseJournalPlace());
    ~LinuxDevices() override;

    Status OpenDrive(const std::string& path, std::unique_ptr<Drive>& out) override;
    std::uint32_t LetterMask() override;
    Status OpenVolume(const std::string& path, std::unique_ptr<Volume>& out) override;
    Status FreeSpace(const std::string& root, VolumeSpace& out) override;
    std::string SystemDirectory() override { return "C:\\"; }

    // Where the volume holding "/" comes from; tests replace it.
    using RootFinder = std::function<std::optional<VolumeInfo>()>;
    void SetRootFinder(RootFinder finder) {
        rootFinder_ = std::move(finder);
        lettersFingerprint_.clear();
    }

private:
    void RefreshLetters();

    std::vector<std::string> drivePaths_;
    JournalPlace journal_;
    // The drives of this process that hold the writer's lock: a volume of
    // such a drive records its writes in that drive's change.
    std::shared_ptr<WriterRegistry> writers_;
    LetterTable letters_;
    RootFinder rootFinder_;
    // What the listed drives looked like when letters_ was last brought up
    // to date; empty when the next look must probe again.
    std::string lettersFingerprint_;
};

}  // namespace mosswick
