/*
 * Builds a folder shaped like the machine's /sys for a reader to probe, and keeps udev properties
 * in a map keyed by device-number text and property name. Write maps a machine path below the
 * temporary root and makes its parent folders first. AddDisk and AddPartition are sequences of
 * Write calls that lay out each device's files. Udev hands out a callable that reads the map
 * through `this`, so it must not outlive the tree.
 */
#include "sysfs_fixture.h"

#include <fstream>
#include <stdexcept>

namespace mosswick::testing {

FixtureTree::FixtureTree() : root_(dir_.Path()) {
    // An empty root would make every later Write land relative to the current directory, so
    // construction fails instead.
    if (root_.empty()) throw std::runtime_error("cannot make a temporary folder");
}

void FixtureTree::Write(const std::string& path, const std::string& content) {
    // Leading slashes are dropped so the path joins below root_ instead of replacing it:
    // "/sys/block/sda/size" becomes root_/"sys/block/sda/size".
    const auto full = root_ / path.substr(path.find_first_not_of('/'));
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
}

void FixtureTree::AddDisk(const std::string& name, const std::string& dev, std::uint64_t size512) {
    const std::string dir = "/sys/block/" + name;
    Write(dir + "/dev", dev + "\n");
    Write(dir + "/size", std::to_string(size512) + "\n");
    Write(dir + "/removable", "0\n");
    Write(dir + "/uevent", "MAJOR=0\nMINOR=0\nDEVNAME=" + name + "\nDEVTYPE=disk\n");
    // The holders folder exists even when nothing holds the disk.
    std::filesystem::create_directories(root_ / ("sys/block/" + name + "/holders"));
}

void FixtureTree::AddPartition(const std::string& disk, const std::string& name, int number,
                               const std::string& dev, std::uint64_t start512,
                               std::uint64_t size512) {
    const std::string dir = "/sys/block/" + disk + "/" + name;
    Write(dir + "/dev", dev + "\n");
    Write(dir + "/partition", std::to_string(number) + "\n");
    Write(dir + "/start", std::to_string(start512) + "\n");
    Write(dir + "/size", std::to_string(size512) + "\n");
    Write(dir + "/uevent",
          "DEVNAME=" + name + "\nDEVTYPE=partition\nPARTN=" + std::to_string(number) + "\n");
}

void FixtureTree::SetUdevProperty(const std::string& dev, const std::string& key,
                                  const std::string& value) {
    // Setting the same dev and key again replaces the value.
    udev_[{dev, key}] = value;
}

UdevProperties FixtureTree::Udev() const {
    return [this](DevNumber dev, const std::string& key) -> std::optional<std::string> {
        // The key is the number's text form, so properties must be set as FormatDevNumber writes
        // it, e.g. "8:16".
        const auto found = udev_.find({FormatDevNumber(dev), key});
        if (found == udev_.end()) return std::nullopt;
        return found->second;
    };
}

}  // namespace mosswick::testing
