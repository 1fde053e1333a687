/*
 * Builds the demo disk image. The MBR has a halt stub, a marker string, a fixed disk signature and
 * a single entry in slot 0. The image is sized to kDemoDiskBytes, and two FAT32 volumes are
 * formatted into it: one that slot 0 points at, and one behind it that no entry describes.
 * WriteDemoImage refuses to overwrite anything but an earlier demo disk. It builds the image in a
 * temporary file in the same folder and renames it into place. IsDemoImage recognises the image by
 * the marker at byte 16.
 */
#include "platform/demo_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "common/fd_io.h"
#include "disk/boot_records.h"
#include "disk/mbr_codec.h"
#include "platform/fat32_file.h"

namespace mosswick {

namespace {

// Written without its terminating NUL: 18 bytes, at bytes 16 to 33 of the MBR.
constexpr char kMarker[] = "Mosswick demo disk";
constexpr std::size_t kMarkerOffset = 16;  // inside the MBR's boot code area
constexpr std::uint32_t kDiskSignature = 0x4D4F5353;

std::vector<std::uint8_t> MasterBootRecord() {
    MbrSector mbr{};
    // Not bootable: cli; hlt; jmp back.
    const std::uint8_t halt[] = {0xFA, 0xF4, 0xEB, 0xFD};
    std::memcpy(mbr.bootCode, halt, sizeof halt);
    // Placed after the four halt bytes at 0 to 3 and inside the boot code area.
    std::memcpy(mbr.bootCode + kMarkerOffset, kMarker, sizeof kMarker - 1);
    mbr.diskSignature.set(kDiskSignature);
    // Slot 0 describes the live volume as type 0x0C and not bootable; no other slot is set.
    mbr.entries[0] =
        EncodeEntry(0x0C, false, kDemoLiveStartSector, kDemoLiveStartSector, kDemoLiveSectors);
    // Slot 1, where the deleted volume's entry was, stays all zero.
    mbr.signature.set(kBootSignature);
    std::vector<std::uint8_t> bytes(sizeof mbr);
    std::memcpy(bytes.data(), &mbr, sizeof mbr);
    return bytes;
}

// Each line is 48 bytes plus the digits of its number, so 200 lines come to 9×49 + 90×50 + 101×51
// = 10,092 bytes.
std::string Lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "Line " + std::to_string(i) + " of the file that spans several clusters.\r\n";
    return text;
}

Fat32Params LiveVolume() {
    Fat32Params p;
    p.totalSectors = kDemoLiveSectors;
    // The hidden sector count equals the partition's start, so the boot sector records where the
    // volume lies on the disk.
    p.hiddenSectors = kDemoLiveStartSector;
    p.volumeId = 0x4D570001;
    p.volumeLabel = "MOSSLIVE";
    p.files = {{"LIVE.TXT", "This partition was never deleted.\r\n"}};
    return p;
}

Fat32Params LostVolume() {
    Fat32Params p;
    p.totalSectors = kDemoLostSectors;
    p.hiddenSectors = kDemoLostStartSector;
    p.volumeId = 0x4D570002;
    p.volumeLabel = "MOSSLOST";
    p.files = {
        {"README.TXT",
         "This volume lost its partition-table entry.\r\n"
         "Mosswick found its boot sector and wrote the entry back.\r\n"},
        {"HELLO.TXT", "Hello from the restored partition.\r\n"},
        {"Restored by Mosswick.txt", "A file with a long name.\r\n"},
        {"NUMBERS.TXT", Lines(200)},
    };
    return p;
}

// Builds the image in the (new, empty) file `path`.
bool BuildImage(const std::string& path, std::string& error) {
    // Opens the existing file without O_CREAT; WriteDemoImage has already created it with mkstemp.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::vector<std::uint8_t> mbr = MasterBootRecord();
    // Each step runs only if the one before it succeeded, and the first error code is kept.
    int code = ::ftruncate(fd, off_t(kDemoDiskBytes)) == 0 ? 0 : errno;
    if (code == 0) code = WriteFully(fd, 0, std::as_bytes(std::span(mbr)));
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    ::close(fd);
    if (code != 0) {
        error = path + ": " + std::strerror(code);
        return false;
    }
    // The live volume starts at 2048 × 512 = 1,048,576 bytes and the lost one at 135,168 × 512 =
    // 69,206,016 bytes.
    return FormatFat32(path, std::uint64_t(kDemoLiveStartSector) * 512, LiveVolume(), error) &&
           FormatFat32(path, std::uint64_t(kDemoLostStartSector) * 512, LostVolume(), error);
}

}  // namespace

bool IsDemoImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[sizeof kMarker - 1] = {};
    // A file shorter than 34 bytes gives a short read and so is not taken as a demo disk.
    const bool read = ::pread(fd, buffer, sizeof buffer, kMarkerOffset) == ssize_t(sizeof buffer);
    ::close(fd);
    return read && std::memcmp(buffer, kMarker, sizeof buffer) == 0;
}

bool WriteDemoImage(const std::string& path, std::string& error) {
    struct stat st {};
    // lstat does not follow a symlink, so a link at the path is refused as not being a regular
    // file.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || !IsDemoImage(path)) {
            error = path +
                    " already exists and is not a Mosswick demo disk; "
                    "choose another path or remove it first";
            return false;
        }
    } else if (errno != ENOENT) {
        error = path + ": " + std::strerror(errno);
        return false;
    }

    std::filesystem::path target(path);
    // A hidden name with the mkstemp template, in the target's own folder (the current one when
    // none is given), so the rename stays within one file system.
    std::string temp =
        (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
        ("." + target.filename().string() + ".XXXXXX");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!BuildImage(temp, error)) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename replaces an existing demo disk in one step; on failure the temporary file is
    // removed and the old file stays.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace mosswick
