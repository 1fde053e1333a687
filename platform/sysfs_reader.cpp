/*
 * Implements the reader that maps absolute paths below a root folder, and the SysfsBlock queries
 * built on it. Every SysfsBlock method reads through SystemReader's ReadText, ReadLine,
 * ReadNumber, List and Exists, so a fixture tree can stand in for /sys and /proc. udev properties
 * come through the reader's callback. Read failures become empty optionals or empty lists, never
 * errors. Sizes from /sys/block count 512-byte units and are turned into bytes here.
 */
#include "platform/sysfs_reader.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace mosswick {

namespace {

std::string Trim(std::string_view s) {
    // The cast to unsigned char keeps isspace defined for bytes above 127.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    // substr clamps to the string's length, so a string shorter than the prefix just compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// sda < sdb < sdz, loop2 < loop10: runs of digits compare by value, so the
// list reads the way the kernel numbered the devices.
bool NameOrder(const std::string& a, const std::string& b) {
    // `i` and `j` advance separately, because digit runs of different lengths, such as "007" and
    // "7", can compare equal.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            // Leading zeros are stripped, leaving at least one digit, so a longer run is a larger
            // number: "loop2" against "loop10" compares run "2" with run "10" and puts loop2
            // first.
            std::string_view na(a.data() + i, ie - i), nb(b.data() + j, je - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
            continue;
        }
        // Outside digit runs, characters compare by their char value.
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one name runs out, the one with less left sorts first ("sda" before "sda1"); equal
    // remainders mean neither is less.
    return a.size() - i < b.size() - j;
}

}  // namespace

std::optional<DevNumber> ParseDevNumber(std::string_view text) {
    // Surrounding white space such as the trailing newline is trimmed: "8:5\n" gives major 8,
    // minor 5.
    const std::string owned = Trim(text);
    const auto colon = owned.find(':');
    if (colon == std::string::npos) return std::nullopt;
    DevNumber dev;
    const char* begin = owned.data();
    const char* mid = begin + colon;
    const char* end = begin + owned.size();
    auto r1 = std::from_chars(begin, mid, dev.major);
    auto r2 = std::from_chars(mid + 1, end, dev.minor);
    // Both numbers must fill their side of the colon exactly, so "8 :5", ":5", "-1:0" and values
    // too large for unsigned all give nothing.
    if (r1.ec != std::errc() || r1.ptr != mid || r2.ec != std::errc() || r2.ptr != end)
        return std::nullopt;
    return dev;
}

std::string FormatDevNumber(DevNumber dev) {
    return std::to_string(dev.major) + ":" + std::to_string(dev.minor);
}

std::optional<DevNumber> BlockDeviceNumberOf(const std::string& path) {
    struct stat st {};
    // st_rdev is the number the node stands for, not the file system it sits on, and it is used
    // only for block nodes.
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
    return DevNumber{::major(st.st_rdev), ::minor(st.st_rdev)};
}

std::optional<std::string> MachineUdevProperty(DevNumber dev, const std::string& key) {
    // The unique_ptr with udev_unref releases the context on every return path.
    const std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
    if (!context) return std::nullopt;
    const std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
        udev_device_new_from_devnum(context.get(), 'b', ::makedev(dev.major, dev.minor)),
        udev_device_unref);
    if (!device) return std::nullopt;
    const char* value = udev_device_get_property_value(device.get(), key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

SystemReader::SystemReader(std::filesystem::path root, UdevProperties udev)
    : root_(std::move(root)), udev_(std::move(udev)) {
    // libudev is used only when the root is "/"; any other root without a callback gets no udev
    // properties.
    if (!udev_ && root_ == "/") udev_ = MachineUdevProperty;
}

std::optional<std::string> SystemReader::UdevProperty(DevNumber dev, const std::string& key) const {
    return udev_ ? udev_(dev, key) : std::nullopt;
}

std::filesystem::path SystemReader::Resolve(const std::string& path) const {
    std::string_view rel(path);
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    return root_ / rel;
}

std::optional<std::string> SystemReader::ReadText(const std::string& path) const {
    std::ifstream in(Resolve(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // Only a read error on the input counts; an empty file gives an empty string.
    if (in.bad()) return std::nullopt;
    return text.str();
}

std::optional<std::string> SystemReader::ReadLine(const std::string& path) const {
    auto text = ReadText(path);
    if (!text) return std::nullopt;
    // With no newline, find gives npos and substr keeps the whole text.
    return Trim(std::string_view(*text).substr(0, text->find('\n')));
}

std::optional<std::uint64_t> SystemReader::ReadNumber(const std::string& path) const {
    auto line = ReadLine(path);
    // An empty or missing line gives nothing, not 0.
    if (!line || line->empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto r = std::from_chars(line->data(), line->data() + line->size(), value);
    // Any trailing text is rejected ("512 bytes" gives nothing), and so is a sign, because
    // from_chars into an unsigned type accepts only digits.
    if (r.ec != std::errc() || r.ptr != line->data() + line->size()) return std::nullopt;
    return value;
}

std::vector<std::string> SystemReader::List(const std::string& path) const {
    std::vector<std::string> names;
    std::error_code ec;
    // An error when opening ends the listing empty; an error partway through keeps the names read
    // so far.
    for (std::filesystem::directory_iterator it(Resolve(path), ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(it->path().filename().string());
    // This is plain byte order; WholeDisks sorts again with NameOrder.
    std::sort(names.begin(), names.end());
    return names;
}

bool SystemReader::Exists(const std::string& path) const {
    std::error_code ec;
    // An error while checking counts as not existing.
    return std::filesystem::exists(Resolve(path), ec);
}

bool SysfsBlock::IsListedDisk(const std::string& name) const {
    // These are prefix tests: "sr" skips sr0, and "md" skips md127.
    for (std::string_view skipped : {"ram", "zram", "dm-", "md", "sr", "fd"})
        if (StartsWith(name, skipped)) return false;
    const std::string dir = DiskDir(name);
    // Comparing the optional with "1" treats a missing hidden file as not hidden.
    if (reader_.ReadLine(dir + "/hidden") == "1") return false;
    // A loop device is a drive only while a file is attached to it.
    if (StartsWith(name, "loop")) {
        auto backing = reader_.ReadLine(dir + "/loop/backing_file");
        return backing && !backing->empty();
    }
    // An nbd device is a drive only while its client is connected.
    if (StartsWith(name, "nbd")) return reader_.Exists(dir + "/pid");
    return true;
}

std::vector<std::string> SysfsBlock::WholeDisks() const {
    std::vector<std::string> disks;
    for (const auto& name : reader_.List("/sys/block"))
        if (IsListedDisk(name)) disks.push_back(name);
    // Names are re-sorted by NameOrder so numbered devices follow kernel numbering: loop2 before
    // loop10.
    std::sort(disks.begin(), disks.end(), NameOrder);
    return disks;
}

std::optional<std::string> SysfsBlock::UdevProperty(const std::string& disk,
                                                    const std::string& key) const {
    const auto dev = DevNumberOf(disk);
    // A disk whose dev file cannot be read or parsed never reaches udev.
    return dev ? reader_.UdevProperty(*dev, key) : std::nullopt;
}

std::string SysfsBlock::ModelText(const std::string& disk) const {
    // An empty property counts as absent: the sysfs model is tried next, then the kernel name.
    if (auto model = UdevProperty(disk, "ID_MODEL"); model && !model->empty()) return *model;
    if (auto model = reader_.ReadLine(DiskDir(disk) + "/device/model"); model && !model->empty())
        return *model;
    return disk;
}

std::optional<DevNumber> SysfsBlock::DevNumberOf(const std::string& disk) const {
    auto text = reader_.ReadLine(DiskDir(disk) + "/dev");
    return text ? ParseDevNumber(*text) : std::nullopt;
}

std::optional<std::uint64_t> SysfsBlock::SizeBytes(const std::string& disk) const {
    auto units = reader_.ReadNumber(DiskDir(disk) + "/size");
    if (!units) return std::nullopt;
    // The count is in 512-byte units whatever the sector size: 1953525168 units give 1000204886016
    // bytes.
    return *units * 512;
}

std::uint32_t SysfsBlock::LogicalBlockSize(const std::string& disk) const {
    auto size = reader_.ReadNumber(DiskDir(disk) + "/queue/logical_block_size");
    // A missing value, or one below 512, gives 512.
    return size && *size >= 512 ? static_cast<std::uint32_t>(*size) : 512;
}

bool SysfsBlock::Removable(const std::string& disk) const {
    return reader_.ReadLine(DiskDir(disk) + "/removable") == "1";
}

std::vector<SysfsPartition> SysfsBlock::Partitions(const std::string& disk) const {
    std::vector<SysfsPartition> parts;
    const std::string dir = DiskDir(disk);
    // Every entry of the disk's folder is tried, and only those with readable partition, start,
    // size and dev files count, so folders such as "queue" or "holders" drop out.
    for (const auto& name : reader_.List(dir)) {
        const std::string pdir = dir + "/" + name;
        auto number = reader_.ReadNumber(pdir + "/partition");
        auto start = reader_.ReadNumber(pdir + "/start");
        auto size = reader_.ReadNumber(pdir + "/size");
        auto devText = reader_.ReadLine(pdir + "/dev");
        auto dev = devText ? ParseDevNumber(*devText) : std::nullopt;
        if (!number || !start || !size || !dev) continue;
        // start and size are 512-byte units in sysfs and become bytes here.
        parts.push_back({name, *dev, {static_cast<int>(*number), *start * 512, *size * 512}});
    }
    // Partitions are sorted by partition number, not by name.
    std::sort(parts.begin(), parts.end(),
              [](const auto& a, const auto& b) { return a.extent.number < b.extent.number; });
    return parts;
}

std::optional<SysfsBlock::Owner> SysfsBlock::FindByDevNumber(DevNumber dev) const {
    // Every /sys/block entry is searched, including those WholeDisks leaves out, and a disk's own
    // number is checked before its partitions.
    for (const auto& disk : reader_.List("/sys/block")) {
        if (DevNumberOf(disk) == dev) return Owner{disk, std::nullopt};
        for (auto& part : Partitions(disk))
            if (part.dev == dev) return Owner{disk, std::move(part)};
    }
    return std::nullopt;
}

std::vector<std::string> SysfsBlock::Holders(const std::string& disk,
                                             const std::string& partition) const {
    // Partition folders lie inside their disk's folder in /sys/block.
    const std::string dir = partition.empty() ? DiskDir(disk) : DiskDir(disk) + "/" + partition;
    return reader_.List(dir + "/holders");
}

std::string SysfsBlock::DevicePath(const std::string& disk, const std::string& partition) const {
    const std::string name = partition.empty() ? disk : partition;
    const std::string dir = partition.empty() ? DiskDir(disk) : DiskDir(disk) + "/" + partition;
    std::string devname = name;
    // The last DEVNAME line in uevent wins; without uevent, the kernel name is used.
    if (auto uevent = reader_.ReadText(dir + "/uevent")) {
        std::istringstream lines(*uevent);
        for (std::string line; std::getline(lines, line);)
            if (StartsWith(line, "DEVNAME=")) devname = line.substr(8);
    }
    // sysfs writes '/' in a device name as '!', which is turned back here.
    std::replace(devname.begin(), devname.end(), '!', '/');
    return "/dev/" + devname;
}

std::string SysfsBlock::HardwareId(const std::string& disk) const {
    const std::string dir = DiskDir(disk);
    // Sources are tried in order: udev's WWN with extension, then its plain WWN, then the sysfs
    // wwid files, then udev's serial, then the sysfs serial. Empty values are skipped.
    for (const char* key : {"ID_WWN_WITH_EXTENSION", "ID_WWN"})
        if (auto wwn = UdevProperty(disk, key); wwn && !wwn->empty()) return "wwn-" + *wwn;
    for (const std::string& file : {dir + "/wwid", dir + "/device/wwid"})
        if (auto wwn = reader_.ReadLine(file); wwn && !wwn->empty()) return "wwn-" + *wwn;
    if (auto serial = UdevProperty(disk, "ID_SERIAL"); serial && !serial->empty())
        return "serial-" + *serial;
    if (auto serial = reader_.ReadLine(dir + "/device/serial"); serial && !serial->empty())
        return "serial-" + *serial;
    return {};
}

std::optional<SysfsBlock::LoopBacking> SysfsBlock::LoopBackingOf(const std::string& disk) const {
    auto file = reader_.ReadLine(DiskDir(disk) + "/loop/backing_file");
    if (!file || file->empty()) return std::nullopt;
    // A missing offset file counts as 0.
    return LoopBacking{*file, reader_.ReadNumber(DiskDir(disk) + "/loop/offset").value_or(0)};
}

}  // namespace mosswick
