// A SectorReader over an image file: pread, and SEEK_DATA for its holes.
#pragma once

#include <cstdint>
#include <string>

#include "finder/sector_reader.h"

namespace mosswick::finder::testing {

class FileReader : public SectorReader {
public:
    explicit FileReader(const std::string& path);
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override;
    std::uint64_t NextData(std::uint64_t offset) override;
    std::uint64_t Size() const override { return size_; }

    bool skipHoles = true;        // false: read like a device, holes and all
    std::uint64_t bytesRead = 0;  // by ReadAt, for the tests that count

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace mosswick::finder::testing
