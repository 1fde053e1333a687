// The device operations on Linux: disk-image files and whole-disk block
// devices stand for physical drives, byte ranges and partition devices for
// volumes, and an emulated letter table for the drive letters.
//
// Handles are small positive integers in a handle table (never 0 or -1).
// The last error is an errno value, kept per thread as on Windows;
// FormatMessage gives strerror's text.
//
// The handle table is guarded, so that a search may read a drive on a
// thread of its own through a handle of its own (see disk/device_ops.h).
// One handle is never used by two threads at once; the letter table and
// volume handles belong to the thread that runs the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk/device_ops.h"
#include "platform/change_journal_place.h"
#include "platform/drive_backend.h"
#include "platform/letter_table.h"

namespace mosswick {

class LinuxDeviceOps : public DeviceOps {
public:
    // The listed drives, in list order: the letters D: to Z: go to their
    // volumes. Any image file or whole-disk device can still be opened as a
    // physical drive; only the listed ones get letters.
    // `journal`: where the undo journals of changes made through these
    // operations are kept (the front ends choose it once and show its
    // notice).
    explicit LinuxDeviceOps(std::vector<std::string> drivePaths,
                            JournalPlace journal = ChooseJournalPlace());
    ~LinuxDeviceOps() override;

    HANDLE OpenPhysicalDrive(const std::string& path) override;
    HANDLE OpenVolume(const std::string& path) override;
    bool DeviceIoControl(HANDLE h, std::uint32_t code, const void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) override;
    std::uint32_t SetFilePointer(HANDLE h, std::int32_t low, std::int32_t* high,
                                 std::uint32_t method) override;
    bool ReadFile(HANDLE h, void* buffer, std::uint32_t n, std::uint32_t* read) override;
    bool WriteFile(HANDLE h, const void* buffer, std::uint32_t n, std::uint32_t* written) override;
    bool CloseHandle(HANDLE h) override;
    std::uint64_t NextDataOffset(HANDLE drive, std::uint64_t offset) override;
    bool CheckDriveLayout(HANDLE drive, const DRIVE_LAYOUT_INFORMATION& next) override;
    std::uint32_t GetLastError() const override;
    std::uint32_t GetLogicalDrives() override;
    bool GetDiskFreeSpaceExA(const std::string& root, std::uint64_t* freeToCaller,
                             std::uint64_t* totalBytes, std::uint64_t* totalFree) override;
    std::string FormatMessage(std::uint32_t code) override;
    bool GetVolumeExtent(HANDLE volume, std::string& drivePath,
                         std::int64_t& startingOffset) override;
    std::string GetSystemDirectory() override { return "C:\\"; }

    // Where the volume holding "/" comes from; tests replace it.
    using RootFinder = std::function<std::optional<VolumeInfo>()>;
    void SetRootFinder(RootFinder finder) {
        rootFinder_ = std::move(finder);
        lettersFingerprint_.clear();
    }

private:
    struct Object;

    HANDLE Insert(std::unique_ptr<Object> object);
    Object* Find(HANDLE h);
    bool Fail(int error);
    void RefreshLetters();
    bool DriveRequest(Object& object, std::uint32_t code, const void* in, std::uint32_t inSize,
                      void* out, std::uint32_t outSize, std::uint32_t* bytesReturned);
    // The writer's lock of a drive handle and the change it records.
    int LockDrive(Object& object, const std::string& action);
    void UnlockDrive(Object& object);
    int SetLayout(Object& object, const DRIVE_LAYOUT_INFORMATION& next);
    int Undo(Object& object, void* out, std::uint32_t outSize, std::uint32_t* bytesReturned);
    // The drive handle of this process that holds the lock of the drive a
    // volume handle belongs to, if any.
    Object* LockHolderOf(const Object& volume);
    int Write(Object& object, std::span<const std::byte> bytes);
    bool VolumeRequest(Object& object, std::uint32_t code, void* out, std::uint32_t outSize,
                       std::uint32_t* bytesReturned);

    std::vector<std::string> drivePaths_;
    JournalPlace journalPlace_;
    std::mutex handlesMutex_;  // guards handles_ and nextHandle_, not the objects
    std::map<HANDLE, std::unique_ptr<Object>> handles_;
    HANDLE nextHandle_ = 1;
    LetterTable letters_;
    RootFinder rootFinder_;
    // What the listed drives looked like when letters_ was last brought up
    // to date; empty when the next look must probe again.
    std::string lettersFingerprint_;
};

}  // namespace mosswick
