/*
 * Wraps each drive and volume that the inner Devices opens in a FaultDrive or FaultVolume. These
 * pass every call through unless Hit, the per-kind counter kept in FaultInjectingDevices, picks
 * the call chosen by FailAt; that call then returns the chosen code without reaching the inner
 * object. Drive reads inside the FailReadsIn range fail before any counting. Both wrappers hold a
 * reference to the parent and keep its open_ count in step with their lifetime, so the parent must
 * outlive them.
 */
#include "tests/support/fault_injecting_devices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/support/boot_sectors.h"

namespace mosswick::testing {

const char* FaultCallName(FaultCall call) {
    switch (call) {
        case FaultCall::None: return "none";
        case FaultCall::OpenDrive: return "open drive";
        case FaultCall::OpenVolume: return "open volume";
        case FaultCall::Geometry: return "geometry";
        case FaultCall::LayoutRead: return "layout read";
        case FaultCall::LayoutWrite: return "layout write";
        case FaultCall::LayoutCheck: return "layout check";
        case FaultCall::Lock: return "lock";
        case FaultCall::Read: return "read";
        case FaultCall::Write: return "write";
        case FaultCall::ShortWrite: return "short write";
        case FaultCall::ShortRead: return "short read";
        case FaultCall::DriveLock: return "drive lock";
        case FaultCall::TellKernel: return "tell the kernel";
    }
    return "?";
}

// When FailAt was given an offset, a call of the chosen kind at any other offset is neither
// counted nor failed, so the occurrence counts only calls at that offset. Calls without an offset,
// such as volume reads, then never fail. Every other kind is counted on each call. Example:
// FailAt(Write, EIO, 2, 4096) fails the second drive write of a plan whose first sector is at
// 4096.
bool FaultInjectingDevices::Hit(FaultCall call, std::optional<std::uint64_t> at) {
    if (call == call_ && at_ && at != at_) return false;
    const int n = ++counts_[call];
    if (call != call_ || n != occurrence_) return false;
    fired_ = true;
    return true;
}

class FaultDrive : public Drive {
public:
    // Counted in the parent's open_ for as long as the wrapper lives; the destructor takes it
    // back, however the drive is released.
    FaultDrive(FaultInjectingDevices& devices, std::unique_ptr<Drive> inner)
        : devices_(devices), inner_(std::move(inner)) {
        ++devices_.open_;
    }
    ~FaultDrive() override { --devices_.open_; }

    const std::string& Path() const override { return inner_->Path(); }
    Status Describe(DriveInfo& out) override {
        if (devices_.Hit(FaultCall::Geometry)) return Injected();
        return inner_->Describe(out);
    }
    Status CheckWholeDisk() override {
        if (devices_.Hit(FaultCall::LayoutRead)) return Injected();
        return inner_->CheckWholeDisk();
    }
    Status ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        // The bad area is tested before Hit, so reads that land in it are not counted. Example:
        // with bad range [1024, 2048), a 1024-byte read at 512 overlaps, since 512 < 2048 and 1536
        // > 1024.
        if (devices_.InBadArea(offset, buffer.size())) return Status::Error(devices_.badCode_);
        if (devices_.Hit(FaultCall::Read, offset)) return Injected();
        // The call is counted whatever the buffer size; only a buffer larger than 512 bytes gets
        // the short count, and a smaller one falls through to a full read.
        if (devices_.Hit(FaultCall::ShortRead, offset) && buffer.size() > 512) {
            // The end of a drive: fewer bytes than asked, and the rest of
            // the caller's buffer holds what a careless reader would take
            // for an NTFS boot sector.
            const Status read = inner_->ReadAt(offset, buffer.first(512), done);
            const Sector junk = NtfsBootSector(16, 0);
            // Each whole 512-byte block after the first gets that boot sector; a trailing part
            // block shorter than 512 bytes is left as it was.
            for (std::size_t i = 512; i + 512 <= buffer.size(); i += 512)
                std::memcpy(buffer.data() + i, junk.data(), 512);
            return read;
        }
        return inner_->ReadAt(offset, buffer, done);
    }
    std::uint64_t NextData(std::uint64_t offset) override { return inner_->NextData(offset); }
    Status Lock(const std::string& change) override {
        if (devices_.Hit(FaultCall::DriveLock)) return Injected();
        return inner_->Lock(change);
    }
    void Unlock() override { inner_->Unlock(); }
    Status Check(const WritePlan& plan) override {
        if (devices_.Hit(FaultCall::LayoutCheck)) return Injected();
        return inner_->Check(plan);
    }
    Status Write(const WritePlan& plan) override {
        // Table-changing plans count as LayoutWrite and others as Write. FailAt's offset is
        // matched against the plan's first sector, and an empty plan has no offset.
        const FaultCall call = plan.changesTable ? FaultCall::LayoutWrite : FaultCall::Write;
        const std::optional<std::uint64_t> at =
            plan.sectors.empty() ? std::nullopt : std::optional(plan.sectors.front().offset);
        if (devices_.Hit(call, at)) return Injected();
        return inner_->Write(plan);
    }
    Status TellKernel(const PartitionChange& change) override {
        if (devices_.Hit(FaultCall::TellKernel)) return Injected();
        return inner_->TellKernel(change);
    }
    Status UndoLastChange(UndoneChange& out) override { return inner_->UndoLastChange(out); }

private:
    Status Injected() const { return Status::Error(devices_.code_); }

    FaultInjectingDevices& devices_;
    std::unique_ptr<Drive> inner_;
};

class FaultVolume : public Volume {
public:
    FaultVolume(FaultInjectingDevices& devices, std::unique_ptr<Volume> inner)
        : devices_(devices), inner_(std::move(inner)) {
        ++devices_.open_;
    }
    ~FaultVolume() override { --devices_.open_; }

    Status Length(std::uint64_t& bytes) override { return inner_->Length(bytes); }
    std::optional<VolumeExtent> Extent() override { return inner_->Extent(); }
    Status ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        if (devices_.Hit(FaultCall::Read)) return Status::Error(devices_.code_);
        return inner_->ReadAt(offset, buffer, done);
    }
    Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
        if (devices_.Hit(FaultCall::Write)) return Status::Error(devices_.code_);
        // A write that gets past the Write check is counted as ShortWrite too.
        if (devices_.Hit(FaultCall::ShortWrite)) {
            // The device takes part of the sector, then no more.
            if (Status half = inner_->WriteAt(offset, data.first(data.size() / 2)); half.Failed())
                return half;
            // Returns EIO, not the chosen code, once the first half has gone through. Example: a
            // 512-byte sector leaves 256 bytes written.
            return Status::Error(EIO);
        }
        return inner_->WriteAt(offset, data);
    }
    Status Lock() override {
        if (devices_.Hit(FaultCall::Lock)) return Status::Error(devices_.code_);
        return inner_->Lock();
    }
    Status Unlock() override { return inner_->Unlock(); }

private:
    FaultInjectingDevices& devices_;
    std::unique_ptr<Volume> inner_;
};

Status FaultInjectingDevices::OpenDrive(const std::string& path, std::unique_ptr<Drive>& out) {
    // The fault is checked before the inner open, so an injected failure opens nothing and leaves
    // out untouched; an inner failure is returned as it is.
    if (Hit(FaultCall::OpenDrive)) return Status::Error(code_);
    std::unique_ptr<Drive> drive;
    if (Status opened = inner_.OpenDrive(path, drive); opened.Failed()) return opened;
    out = std::make_unique<FaultDrive>(*this, std::move(drive));
    return {};
}

Status FaultInjectingDevices::OpenVolume(const std::string& path, std::unique_ptr<Volume>& out) {
    if (Hit(FaultCall::OpenVolume)) return Status::Error(code_);
    std::unique_ptr<Volume> volume;
    if (Status opened = inner_.OpenVolume(path, volume); opened.Failed()) return opened;
    out = std::make_unique<FaultVolume>(*this, std::move(volume));
    return {};
}

}  // namespace mosswick::testing
