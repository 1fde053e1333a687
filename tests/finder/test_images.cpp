/*
 * Builds the finder tests' disk images by running the real file system tools through a shell.
 * MakeVolume creates a sparse volume file of the recipe's size, formats it with the command
 * MakeCommand picks, and copies in a short text file and 64 KiB of random data. PlaceVolume then
 * grows a sparse image and copies the volume in at a byte offset. WriteTableSector and the byte
 * helpers write MBR and EBR sectors straight into an image that must already exist, since
 * WriteBytes never creates files. Build chains the tool check, MakeVolume and PlaceVolume into a
 * one-volume image, and each shell step leaves its command and output in the caller's log string.
 */
#include "test_images.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "disk/boot_records.h"
#include "tests/support/disk_test_util.h"

namespace mosswick::finder::testing {

std::vector<std::string> ToolsFor(Fs fs) {
    switch (fs) {
        case Fs::Fat32: return {"mkfs.fat", "mcopy"};
        case Fs::Ntfs:
        case Fs::Ntfs4kSectors:
        case Fs::NtfsLargeClusters: return {"mkfs.ntfs", "ntfscp"};
        case Fs::Exfat: return {"mkfs.exfat"};
        case Fs::Ext2:
        case Fs::Ext3:
        case Fs::Ext4Blocks1k:
        case Fs::Ext4Blocks4k: return {"mkfs.ext4"};
        case Fs::Swap:
        case Fs::Swap64kPages: return {"mkswap"};
    }
    // Reached only for a value outside the enumeration.
    return {};
}

namespace {

std::string MakeCommand(const std::string& file, const VolumeRecipe& recipe,
                        const std::string& files) {
    const std::string f = Quote(file);
    const std::string label = Quote(recipe.label);
    const std::string hidden = std::to_string(recipe.hiddenSectors);
    // NTFS gets 255 heads, 63 sectors per track and the recipe's hidden sectors as its partition
    // start. -Q makes a quick format, and -F lets mkfs.ntfs format a plain file.
    const std::string ntfs = "mkfs.ntfs -Q -F -q -H 255 -S 63 -p " + hidden + " -L " + label;
    const std::string ntfsFiles = " && ntfscp -f " + f + " " + files + "/hello.txt hello.txt" +
                                  " && ntfscp -f " + f + " " + files + "/data.bin data.bin";
    // This string starts with a space so it can follow each "-b" size directly. -d fills the new
    // ext volume from the files directory, so no copy step follows.
    const std::string ext =
        " -q -F -g " + std::to_string(kExtBlocksPerGroup) + " -L " + label + " -d " + files + " ";
    const std::string swap = "mkswap -L " + label + " -U " + kSwapUuid + " ";
    switch (recipe.fs) {
        // -h writes the hidden sector count into the FAT32 boot sector, and mcopy then copies both
        // sample files into the root.
        case Fs::Fat32:
            return "mkfs.fat -F 32 -n " + label + " -h " + hidden + " " + f + " && mcopy -i " + f +
                   " " + files + "/hello.txt " + files + "/data.bin ::/";
        case Fs::Ntfs: return ntfs + " " + f + ntfsFiles;
        case Fs::Ntfs4kSectors: return ntfs + " -s 4096 " + f + ntfsFiles;
        case Fs::NtfsLargeClusters: return ntfs + " -c 2097152 " + f + ntfsFiles;
        case Fs::Exfat: return "mkfs.exfat -L " + label + " " + f;
        case Fs::Ext2: return "mkfs.ext2 -b 1024" + ext + f;
        case Fs::Ext3: return "mkfs.ext3 -b 1024" + ext + f;
        case Fs::Ext4Blocks1k: return "mkfs.ext4 -b 1024" + ext + f;
        case Fs::Ext4Blocks4k: return "mkfs.ext4 -b 4096" + ext + f;
        // mkswap warns of the sparse file's holes and the file's mode.
        case Fs::Swap: return swap + f + " >/dev/null 2>&1";
        case Fs::Swap64kPages: return swap + "-p 65536 " + f + " >/dev/null 2>&1";
    }
    // An out-of-range value yields the shell command false, so MakeVolume reports a failure.
    return "false";
}

}  // namespace

bool MakeVolume(const std::string& file, const VolumeRecipe& recipe, std::string& log) {
    // The sample files live in a sibling directory named after the volume, recreated each time so
    // that old files never carry over.
    const std::string files = Quote(file + ".files");
    const std::string command =
        "rm -rf " + files + " && mkdir " + files + " && echo 'hello from mosswick' > " + files +
        "/hello.txt" + " && head -c 65536 /dev/urandom > " + files + "/data.bin" + " && rm -f " +
        Quote(file) + " && truncate -s " + std::to_string(recipe.bytes) + " " + Quote(file) +
        " && " + MakeCommand(file, recipe, files);
    const CommandResult shell = RunShell(command);
    // The log is replaced, not appended to, and holds the whole command with its stdout and
    // stderr.
    log = command + "\n" + shell.out + shell.err;
    return shell.exitCode == 0;
}

bool PlaceVolume(const std::string& image, std::uint64_t imageBytes, const std::string& volume,
                 std::uint64_t offset, std::string& log) {
    const std::string command =
        "truncate -s '>" + std::to_string(imageBytes) + "' " + Quote(image) +
        " && dd if=" + Quote(volume) + " of=" + Quote(image) +
        " bs=1M conv=notrunc,sparse oflag=seek_bytes status=none seek=" + std::to_string(offset);
    const CommandResult shell = RunShell(command);
    log = command + "\n" + shell.out + shell.err;
    return shell.exitCode == 0;
}

void WriteBytes(const std::string& path, std::uint64_t offset,
                const std::vector<std::uint8_t>& bytes) {
    // There is no O_CREAT, so the file must already exist. A failed open or a short write throws
    // runtime_error, after closing the descriptor if it was opened.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
                      static_cast<ssize_t>(bytes.size())) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot write " + path);
    }
    ::close(fd);
}

void ZeroBytes(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    WriteBytes(path, offset, std::vector<std::uint8_t>(length, 0));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path, std::uint64_t offset,
                                    std::size_t length) {
    std::vector<std::uint8_t> bytes = mosswick::testing::ReadRange(path, offset, length);
    // A short read is an error, so callers always get exactly `length` bytes.
    if (bytes.size() != length) throw std::runtime_error("cannot read " + path);
    return bytes;
}

void WriteTableSector(const std::string& image, std::uint64_t offset,
                      const std::vector<TableEntry>& entries) {
    // The sector is zero-initialised, so everything not set below, including each boot indicator,
    // stays zero.
    MbrSector sector{};
    // Entries past the fourth are ignored, and starts and counts are stored as given, in sectors.
    for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
        sector.entries[i].type = entries[i].type;
        sector.entries[i].startSector.set(entries[i].start);
        sector.entries[i].sectorCount.set(entries[i].count);
    }
    sector.signature.set(kBootSignature);
    std::vector<std::uint8_t> bytes(sizeof sector);
    std::memcpy(bytes.data(), &sector, sizeof sector);
    WriteBytes(image, offset, bytes);
}

std::string Describe(const std::vector<Candidate>& candidates) {
    std::string text;
    for (const Candidate& c : candidates)
        text += c.fileSystem + " at " + std::to_string(c.start) + " length " +
                std::to_string(c.length) + " by " + std::string(FoundByText(c.foundBy)) +
                " label '" + c.label + "'\n";
    // An empty list still yields a line, so failure messages never end blank.
    return text.empty() ? "(none)\n" : text;
}

bool Build(OneVolume& disk, const VolumeRecipe& recipe, std::uint64_t startSector,
           std::uint64_t gapStartSector, std::string& why) {
    // The "missing" prefix lets callers tell a skip from a failure.
    if (const std::string missing = MissingTools(ToolsFor(recipe.fs)); !missing.empty()) {
        why = "missing " + missing;
        return false;
    }
    const std::string volume = disk.dir.File("volume.img");
    disk.start = startSector * kSector;
    // The image ends 1 MiB past the volume. For example, start sector 2048 and a 16 MiB volume
    // give 1 + 16 + 1 = 18 MiB.
    const std::uint64_t imageBytes = disk.start + recipe.bytes + kMiB;
    // The gap runs to the image's end and may begin before the volume.
    disk.gap = {gapStartSector * kSector, imageBytes};
    // Each step overwrites `why`, so on failure it holds the failed step's log.
    return MakeVolume(volume, recipe, why) &&
           PlaceVolume(disk.image, imageBytes, volume, disk.start, why);
}

}  // namespace mosswick::finder::testing
