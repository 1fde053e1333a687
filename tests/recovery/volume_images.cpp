/*
 * Builds the shell commands the image tests run to make, place, check and read back volumes.
 * PutVolumeCommand makes a file `vol` of the volume's size, formats it through MakeFs, and copies
 * it into disk.img at the volume's sector. ExtractCommand copies a sector range back out to
 * volume.img, which CheckCommand and ReadCommand then work on. Sizes and offsets are given in
 * 512-byte sectors and turned into bytes here.
 */
#include "tests/recovery/volume_images.h"

namespace mosswick::testing {
namespace {

// FAT32 and NTFS get `hidden` as their recorded start and have hello.txt copied in after
// formatting; the ext tools fill the volume from the files folder with -d.
std::string MakeFs(const Volume& v) {
    const std::string hidden = std::to_string(v.hidden);
    switch (v.fs) {
        case Fs::Fat32:
            return "mkfs.fat -F 32 -s 1 -h " + hidden +
                   " -n LOST vol >/dev/null && "
                   "mcopy -i vol hello.txt ::/HELLO.TXT";
        case Fs::Fat32Small:
            return "mkfs.fat -F 32 -s 1 -h " + hidden + " -n LOST vol >/dev/null 2>&1";
        case Fs::Ntfs:
            return "mkfs.ntfs -q -f -F -p " + hidden +
                   " -H 255 -S 63 -L Lost vol >/dev/null 2>&1 && "
                   "ntfscp vol hello.txt HELLO.TXT";
        case Fs::Exfat: return "mkfs.exfat -L Lost vol >/dev/null";
        case Fs::Ext2Kib1: return "mkfs.ext2 -q -F -b 1024 -L lost -d files vol";
        case Fs::Ext3: return "mkfs.ext3 -q -F -L lost -d files vol";
        case Fs::Ext4: return "mkfs.ext4 -q -F -L lost -d files vol";
        case Fs::Ext4Kib1: return "mkfs.ext4 -q -F -b 1024 -L lost -d files vol";
        // mkswap warns of the file's mode and of its holes.
        case Fs::Swap:
            return std::string("mkswap -L lost -U ") + kSwapUuid + " vol >/dev/null 2>&1";
    }
    // Reached only for a value outside the enum; "false" makes the whole && chain fail.
    return "false";
}

}  // namespace

std::string PutVolumeCommand(const Volume& v) {
    // For example, sectors 16384 and sector 2048 give truncate -s 8388608 and seek=1048576;
    // seek_bytes makes seek count bytes rather than 1 MiB blocks, and notrunc keeps the rest of
    // disk.img.
    return "rm -f vol && truncate -s " + std::to_string(v.sectors * 512) + " vol && " + MakeFs(v) +
           " && dd if=vol of=disk.img bs=1M oflag=seek_bytes seek=" +
           std::to_string(v.sector * 512) + " conv=notrunc,sparse status=none";
}

std::string CheckCommand(Fs fs) {
    switch (fs) {
        case Fs::Fat32:
        case Fs::Fat32Small: return "fsck.fat -n volume.img";
        case Fs::Ntfs: return "ntfsfix -n volume.img";
        case Fs::Exfat: return "fsck.exfat -n volume.img";
        case Fs::Ext2Kib1:
        case Fs::Ext3:
        case Fs::Ext4:
        case Fs::Ext4Kib1: return "e2fsck -fn volume.img";
        case Fs::Swap:
            return std::string("blkid -p -o export volume.img > probe.txt && ") +
                   "grep -qx TYPE=swap probe.txt && grep -qx LABEL=lost probe.txt && " +
                   "grep -qx UUID=" + kSwapUuid + " probe.txt";
    }
    return "false";
}

std::string ReadCommand(Fs fs) {
    switch (fs) {
        case Fs::Fat32: return "mtype -i volume.img ::/HELLO.TXT";
        case Fs::Ntfs: return "ntfscat volume.img HELLO.TXT";
        case Fs::Ext2Kib1:
        case Fs::Ext3:
        case Fs::Ext4:
        case Fs::Ext4Kib1: return "debugfs -R 'cat /hello.txt' volume.img 2>/dev/null";
        case Fs::Fat32Small:
        case Fs::Exfat:  // no exFAT driver here to read files
        // An empty command means the test reads nothing back.
        case Fs::Swap: return {};
    }
    return {};
}

std::string ExtractCommand(std::uint64_t start, std::uint64_t sectors) {
    // skip_bytes and count_bytes make skip and count byte counts despite bs=1M.
    return "dd if=disk.img of=volume.img bs=1M iflag=skip_bytes,count_bytes skip=" +
           std::to_string(start * 512) + " count=" + std::to_string(sectors * 512) + " status=none";
}

}  // namespace mosswick::testing
