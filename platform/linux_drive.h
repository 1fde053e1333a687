// One open drive of the Linux platform (an image file or a whole-disk block
// device) behind the core's Drive, and the volumes of such drives behind
// its Volume.
//
// A drive that holds the writer's lock records every write it makes, and
// every write made through a volume of it, in the drive's undo journal
// (platform/change_session.h) before the write goes out.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "disk/drive.h"
#include "platform/change_session.h"
#include "platform/drive_backend.h"

namespace mosswick {

class LinuxDrive;

// The drives of one process that hold the writer's lock, by the file or
// device node they are (so that a volume finds its drive whatever path it
// was opened by).
class WriterRegistry {
public:
    void Add(const std::string& node, LinuxDrive* drive);
    void Remove(const std::string& node, LinuxDrive* drive);
    LinuxDrive* Holder(const std::string& node);

private:
    std::mutex mutex_;
    std::map<std::string, LinuxDrive*> holders_;
};

// The file or device node behind a descriptor or a path ("" when it cannot
// be told), whatever it is called.
std::string NodeOfFd(int fd);
std::string NodeOfPath(const std::string& path);

class LinuxDrive : public Drive {
public:
    // `journal`: where the drive's undo journal is kept.
    LinuxDrive(std::unique_ptr<DriveBackend> backend, std::shared_ptr<WriterRegistry> writers,
               JournalPlace journal = ChooseJournalPlace());
    ~LinuxDrive() override;

    const std::string& Path() const override { return backend_->Path(); }
    Status Describe(DriveInfo& out) override;
    Status CheckWholeDisk() override;
    Status ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override;
    Status ReadUncached(std::uint64_t offset, std::span<std::byte> buffer,
                        std::size_t& done) override {
        return Status::Error(backend_->ReadUncached(offset, buffer, done));
    }
    std::uint64_t NextData(std::uint64_t offset) override { return backend_->NextData(offset); }
    Status Lock(const std::string& change) override;
    void Unlock() override;
    Status Check(const WritePlan& plan) override;
    Status Write(const WritePlan& plan) override;
    Status TellKernel(const PartitionChange& change) override;
    Status UndoLastChange(UndoneChange& out) override;
    Status LastChange(ChangeSummary& out) override;

    // Records a write of `after` at `offset` of this drive, made through one
    // of its volumes (`read` reads drive bytes), in the change under way.
    Status RecordVolumeWrite(std::uint64_t offset, std::span<const std::byte> after,
                             const ByteReader& read);

private:
    Status CheckBeforeWrite(const WritePlan& plan);

    std::unique_ptr<DriveBackend> backend_;
    std::shared_ptr<WriterRegistry> writers_;
    std::string node_;
    JournalPlace journal_;
    // Set while the writer's lock is held: the change being recorded.
    std::unique_ptr<ChangeSession> session_;
};

// A volume of a listed drive, or the root volume.
class LinuxVolume : public Volume {
public:
    // `drivePath` empty and `offset` unknown for the root volume, which is
    // no listed drive's.
    LinuxVolume(std::unique_ptr<VolumeBackend> backend, std::string drivePath,
                std::optional<std::uint64_t> offset, std::shared_ptr<WriterRegistry> writers);

    Status Length(std::uint64_t& bytes) override;
    std::optional<VolumeExtent> Extent() override;
    Status ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override;
    Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) override;
    Status Lock() override { return backend_->Lock(); }
    Status Unlock() override { return Status::Error(backend_->Unlock()); }

private:
    std::unique_ptr<VolumeBackend> backend_;
    std::string drivePath_;
    std::optional<std::uint64_t> offset_;
    std::string node_;
    std::shared_ptr<WriterRegistry> writers_;
};

}  // namespace mosswick
