// A folder laid out like /sys and /proc, and udev's properties of its disks,
// for the reader to probe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "platform/sysfs_reader.h"
#include "tests/support/temp_dir.h"

namespace mosswick::testing {

class FixtureTree {
public:
    FixtureTree();
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    // path is absolute as on the machine ("/sys/block/sda/size").
    void Write(const std::string& path, const std::string& content);

    // /sys/block/NAME with dev, size (in 512-byte units) and uevent.
    void AddDisk(const std::string& name, const std::string& dev, std::uint64_t size512);
    void AddPartition(const std::string& disk, const std::string& name, int number,
                      const std::string& dev, std::uint64_t start512, std::uint64_t size512);

    // udev's property `key` of the device `dev` ("8:0"), as Udev() answers it.
    void SetUdevProperty(const std::string& dev, const std::string& key, const std::string& value);
    // What udev knows of the tree's devices; refers to this tree.
    UdevProperties Udev() const;

private:
    TempDir dir_;
    std::filesystem::path root_;
    std::map<std::pair<std::string, std::string>, std::string> udev_;
};

}  // namespace mosswick::testing
