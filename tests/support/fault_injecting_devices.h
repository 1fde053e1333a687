// Wraps real Devices and makes one chosen call fail with a chosen error
// code, so every failure path can be driven on demand over a real image.
// Everything else passes through untouched.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "disk/drive.h"

namespace mosswick::testing {

enum class FaultCall {
    None,
    OpenDrive,    // Devices::OpenDrive
    OpenVolume,   // Devices::OpenVolume
    Geometry,     // Drive::Describe: the drive's size (no media)
    LayoutRead,   // Drive::CheckWholeDisk, the drive's part of a table read
    LayoutWrite,  // Drive::Write of a plan that changes the table
    LayoutCheck,  // Drive::Check
    Lock,         // Volume::Lock
    Read,         // Drive::ReadAt or Volume::ReadAt
    Write,        // Volume::WriteAt, or Drive::Write of a plan of volume sectors
    ShortWrite,   // Volume::WriteAt writes half the bytes, then fails
    ShortRead,    // Drive::ReadAt reads 512 bytes and leaves junk in the rest
    DriveLock,    // Drive::Lock
    TellKernel,   // Drive::TellKernel
};

const char* FaultCallName(FaultCall call);

class FaultInjectingDevices : public Devices {
public:
    explicit FaultInjectingDevices(Devices& inner) : inner_(inner) {}

    // The `occurrence`-th call of that kind (1 = the first) fails with
    // `code`. With `at`, only calls at that byte offset of the drive count
    // (reads and writes; the reads of the partition table count too
    // otherwise).
    void FailAt(FaultCall call, int code, int occurrence = 1,
                std::optional<std::uint64_t> at = std::nullopt) {
        call_ = call;
        code_ = code;
        occurrence_ = occurrence;
        at_ = at;
    }
    // Every drive read that touches bytes [start, end) fails with `code`,
    // for as long as it is read there, as a bad area of a disk does.
    void FailReadsIn(std::uint64_t start, std::uint64_t end, int code) {
        badStart_ = start;
        badEnd_ = end;
        badCode_ = code;
    }
    // Starts counting afresh, so occurrences count from here on.
    void ResetCounts() { counts_.clear(); }
    bool Fired() const { return fired_; }
    int Calls(FaultCall call) const {
        auto it = counts_.find(call);
        return it == counts_.end() ? 0 : it->second;
    }
    // Drives and volumes open now.
    int OpenHandles() const { return open_; }

    Status OpenDrive(const std::string& path, std::unique_ptr<Drive>& out) override;
    std::uint32_t LetterMask() override { return inner_.LetterMask(); }
    Status OpenVolume(const std::string& path, std::unique_ptr<Volume>& out) override;
    Status FreeSpace(const std::string& root, VolumeSpace& out) override {
        return inner_.FreeSpace(root, out);
    }
    std::string SystemDirectory() override { return inner_.SystemDirectory(); }

private:
    friend class FaultDrive;
    friend class FaultVolume;
    // Counts the call; true when this one is to fail.
    bool Hit(FaultCall call, std::optional<std::uint64_t> at = std::nullopt);
    bool InBadArea(std::uint64_t offset, std::size_t n) const {
        return badEnd_ > badStart_ && offset < badEnd_ && offset + n > badStart_;
    }

    Devices& inner_;
    FaultCall call_ = FaultCall::None;
    int code_ = 0;
    int occurrence_ = 1;
    std::optional<std::uint64_t> at_;
    bool fired_ = false;
    std::map<FaultCall, int> counts_;
    int open_ = 0;
    std::uint64_t badStart_ = 0, badEnd_ = 0;
    int badCode_ = 0;
};

}  // namespace mosswick::testing
