// A drive held in memory behind the drive seam (disk/drive.h), for layouts
// too large for an image file and failures a real drive cannot make on
// demand: a sparse sector store whose partition table is written as the dos
// label writes it, and volumes by drive letter as byte ranges of the drive
// whose answers the test chooses.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk/drive.h"
#include "disk/records.h"

namespace mosswick::testing {

class MemoryDevices : public Devices {
public:
    static constexpr const char* kDrivePath = "memory-drive";

    // The drive ends at `deviceBytes`; its table is empty.
    explicit MemoryDevices(std::uint64_t deviceBytes, std::uint32_t sectorSize = 512);

    // The drive's bytes.
    void WriteBytes(std::uint64_t offset, const void* data, std::size_t n);
    std::vector<std::uint8_t> ReadBytes(std::uint64_t offset, std::size_t n) const;

    // Writes `record` (every entry that holds a partition, up to its
    // PartitionCount) into the MBR and EBR sectors. false when the dos
    // label cannot put it on disk.
    bool SetLayout(const DRIVE_LAYOUT_INFORMATION& record);
    // The table as the dos label reads it now; all zero when it does not read.
    DRIVE_LAYOUT_INFORMATION Layout() const;

    // A volume "\\.\X:" over [offset, offset + length) of the drive.
    struct VolumeAnswers {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        bool opens = true;
        bool measures = true;                // its length request answers
        std::optional<std::uint64_t> total;  // its free-space query answers with this total
        std::optional<VolumeExtent> extent;  // where it says it lies; nothing: it cannot tell
        bool lockedElsewhere = false;        // its lock fails (EBUSY)
    };
    // Adds a volume that knows it lies at `offset` of this drive.
    VolumeAnswers& AddVolume(char letter, std::uint64_t offset, std::uint64_t length);
    VolumeAnswers& AddVolume(char letter, const VolumeAnswers& answers);
    VolumeAnswers& VolumeOf(char letter) { return volumes_.at(letter); }

    // Failures on demand: the errno a call fails with, 0 for none.
    int openError = 0;       // OpenDrive
    int describeError = 0;   // Drive::Describe (ENOMEDIUM: no media)
    int wholeDiskError = 0;  // Drive::CheckWholeDisk
    int lockError = 0;       // Drive::Lock (EROFS, EBUSY, ...)
    int checkError = 0;      // Drive::Check, and the same check inside Write
    int writeError = 0;      // Drive::Write of a plan that changes the table
    // With writeError: how many of the plan's leading sectors are written
    // before it fails (0: none).
    std::size_t writeErrorAfter = 0;
    // Drive::TellKernel fails with this on its tellKernelCall-th call (1 =
    // the first) and on every later one while tellKernelStays is set: a
    // kernel that keeps the old partitions.
    int tellKernelError = 0;
    int tellKernelCall = 1;
    bool tellKernelStays = false;
    // Drive::UndoLastChange puts the last change back sector by sector, the
    // last written first; with undoWriteError, the write after the first
    // undoErrorAfter ones fails.
    int undoWriteError = 0;
    std::size_t undoErrorAfter = 0;

    // What happened.
    int opens = 0;                 // drives opened
    int openDrives = 0;            // drives open now
    int openVolumes = 0;           // volumes open now
    std::set<char> volumesOpened;  // the letters of every volume opened
    int locks = 0;                 // writer's locks taken
    int unlocks = 0;
    int checks = 0;                       // Check calls, and Write's own check
    int tableWrites = 0;                  // plans that changed the table, written
    int kernelCalls = 0;                  // TellKernel calls
    int dataReads = 0;                    // reads of anything but the table's sectors
    std::vector<WritePlan> plans;         // every plan written, in order
    std::vector<std::uint64_t> writesAt;  // drive offsets of every write outside a table plan

    Status OpenDrive(const std::string& path, std::unique_ptr<Drive>& out) override;
    std::uint32_t LetterMask() override;
    Status OpenVolume(const std::string& path, std::unique_ptr<Volume>& out) override;
    Status FreeSpace(const std::string& root, VolumeSpace& out) override;
    std::string SystemDirectory() override { return systemDirectory; }

    std::string systemDirectory = "C:\\Windows\\system32";
    std::uint64_t deviceBytes;
    std::uint32_t sectorSize;

private:
    friend class InMemoryDrive;
    friend class InMemoryVolume;
    // The sectors the table's last write put where its MBR and EBRs lie.
    bool IsTableSector(std::uint64_t offset, std::size_t n) const;
    void NoteTableSectors(const DRIVE_LAYOUT_INFORMATION& record);

    // Every write made under the writer's lock, with what it replaced: the
    // undo record of the last change.
    struct RecordedSector {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> before;
    };
    void Record(std::uint64_t offset, std::size_t n);
    std::vector<RecordedSector> lastChange_;
    bool changeStarted_ = false;  // a writer's lock is held: its writes are recorded
    int lastChangeOwner_ = 0;     // the lock (by count) that made lastChange_

    std::map<std::uint64_t, std::vector<std::uint8_t>> sectors_;
    std::set<std::uint64_t> tableSectors_{0};
    std::map<char, VolumeAnswers> volumes_;
};

}  // namespace mosswick::testing
