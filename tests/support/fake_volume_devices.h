// Devices that answer only the volume size query, with figures the test
// chooses (a real volume of exactly 2^30 used bytes cannot be made on
// demand). Every other call fails.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "disk/drive.h"

namespace mosswick::test {

class FakeVolumeDevices : public Devices {
public:
    std::string root = "C:\\";
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    int queries = 0;

    Status OpenDrive(const std::string&, std::unique_ptr<Drive>&) override {
        return Status::Error(ENOENT);
    }
    std::uint32_t LetterMask() override { return 1u << 2; }
    Status OpenVolume(const std::string&, std::unique_ptr<Volume>&) override {
        return Status::Error(ENOENT);
    }
    Status FreeSpace(const std::string& path, VolumeSpace& out) override {
        ++queries;
        if (path != root) {
            // A failing call may leave rubbish behind; the caller must not use it.
            out.total = 12345;
            return Status::Error(ENOENT);
        }
        out.freeToCaller = free / 2;
        out.total = total;
        out.free = free;
        return {};
    }
    std::string SystemDirectory() override { return "C:\\"; }
};

}  // namespace mosswick::test
