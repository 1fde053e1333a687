/*
 * Turns the listed drive paths into the core's drives, volumes and drive letters on Linux.
 * OpenDrive opens a read-write backend and wraps it in a LinuxDrive that shares writers_ and the
 * journal place. OpenVolume and FreeSpace first bring the letter table up to date through
 * RefreshLetters, then look the letter up and reopen either the root volume or the listed drive
 * that holds it. RefreshLetters skips the costly probe when the listed drives give the same
 * fingerprint as at the last look.
 */
#include "platform/linux_devices.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_identity.h"
#include "platform/linux_drive.h"

namespace mosswick {

namespace {

// Identity and last change of every listed drive when all of them are image
// files that have settled; empty otherwise.
std::string DrivesFingerprint(const std::vector<std::string>& paths) {
    // The "v1" prefix keeps the fingerprint of an empty drive list from being empty, so with no
    // drives listed the second look matches and nothing is probed again.
    std::string fingerprint = "v1";
    for (const auto& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return {};
        std::string identity = SettledFileIdentity(st);
        if (identity.empty()) return {};
        fingerprint += "|" + identity;
    }
    return fingerprint;
}

}  // namespace

LinuxDevices::LinuxDevices(std::vector<std::string> drivePaths, JournalPlace journal)
    : drivePaths_(std::move(drivePaths)),
      journal_(std::move(journal)),
      writers_(std::make_shared<WriterRegistry>()),
      rootFinder_(&FindRootVolume) {}

LinuxDevices::~LinuxDevices() = default;

Status LinuxDevices::OpenDrive(const std::string& path, std::unique_ptr<Drive>& out) {
    std::unique_ptr<DriveBackend> backend;
    if (Status opened = OpenDriveBackend(path, DriveAccess::ReadWrite, backend); opened.Failed())
        return opened;
    out = std::make_unique<LinuxDrive>(std::move(backend), writers_, journal_);
    return {};
}

void LinuxDevices::RefreshLetters() {
    // Probing every partition for a file system is what costs; image files
    // that have not changed since the last look hold the same volumes.
    // Block devices are probed every time (their node's times do not move
    // when their contents do).
    std::string fingerprint = DrivesFingerprint(drivePaths_);
    // An empty fingerprint never counts as a match, so a drive list that gives none is probed on
    // every call.
    if (!fingerprint.empty() && fingerprint == lettersFingerprint_) return;
    // Stored before probing, so a drive that fails to open or list below is not retried until the
    // fingerprint changes.
    lettersFingerprint_ = std::move(fingerprint);
    std::vector<LetteredVolume> volumes;
    for (std::size_t i = 0; i < drivePaths_.size(); ++i) {
        std::unique_ptr<DriveBackend> drive;
        // A drive that cannot be opened or listed is skipped and the others still get letters; i
        // stays the index into drivePaths_, not into the opened drives.
        if (OpenDriveBackend(drivePaths_[i], DriveAccess::ReadOnly, drive).Failed()) continue;
        std::vector<VolumeInfo> found;
        if (drive->ListVolumes(found) != 0) continue;
        for (auto& volume : found) volumes.push_back({std::move(volume), static_cast<int>(i)});
    }
    // With no root finder set, the table is built without a root volume.
    letters_.Update(rootFinder_ ? rootFinder_() : std::nullopt, volumes);
}

std::uint32_t LinuxDevices::LetterMask() {
    RefreshLetters();
    return letters_.Mask();
}

Status LinuxDevices::OpenVolume(const std::string& path, std::unique_ptr<Volume>& out) {
    // A path without a drive letter, or a letter the table does not hold, gives ENOENT.
    const char letter = DriveLetterOfVolumePath(path);
    if (letter == 0) return Status::Error(ENOENT);
    RefreshLetters();
    const LetteredVolume* entry = letters_.Find(letter);
    if (!entry) return Status::Error(ENOENT);
    std::unique_ptr<VolumeBackend> volume;
    // A negative drive index marks the root volume: it gets no drive path and no offset, so its
    // writes are never recorded in a drive's change.
    if (entry->drive < 0) {
        if (const int rc = OpenRootVolume(entry->volume, volume); rc != 0) return Status::Error(rc);
        out =
            std::make_unique<LinuxVolume>(std::move(volume), std::string(), std::nullopt, writers_);
        return {};
    }
    const std::string& drivePath = drivePaths_[static_cast<std::size_t>(entry->drive)];
    std::unique_ptr<DriveBackend> drive;
    // A volume the table marks read-only is opened through a read-only backend of its drive.
    if (Status opened = OpenDriveBackend(
            drivePath, entry->volume.readOnly ? DriveAccess::ReadOnly : DriveAccess::ReadWrite,
            drive);
        opened.Failed())
        return opened;
    if (const int rc = drive->OpenVolume(entry->volume, volume); rc != 0) return Status::Error(rc);
    // The volume's offset on its drive lets LinuxVolume find a locked LinuxDrive through writers_
    // and record its writes at drive positions.
    out = std::make_unique<LinuxVolume>(std::move(volume), drivePath,
                                        static_cast<std::uint64_t>(entry->volume.offset), writers_);
    return {};
}

Status LinuxDevices::FreeSpace(const std::string& root, VolumeSpace& out) {
    const char letter = DriveLetterOfRoot(root);
    if (letter == 0) return Status::Error(ENOENT);
    RefreshLetters();
    const LetteredVolume* entry = letters_.Find(letter);
    if (!entry) return Status::Error(ENOENT);
    // The root volume is measured as the mounted file system at "/"; other volumes through a
    // read-only backend of their listed drive.
    if (entry->drive < 0) return Status::Error(MeasureMountedVolume("/", out));
    std::unique_ptr<DriveBackend> drive;
    if (Status opened = OpenDriveBackend(drivePaths_[static_cast<std::size_t>(entry->drive)],
                                         DriveAccess::ReadOnly, drive);
        opened.Failed())
        return opened;
    return Status::Error(drive->MeasureVolume(entry->volume, out));
}

}  // namespace mosswick
