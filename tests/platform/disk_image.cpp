/*
 * Builds partitioned test images. MakeImage lays out a sparse file from an sfdisk script. Each
 * volume with a file system is then formatted in a scratch file and copied in at its start sector.
 * A failure returns false with the failing step's text in `log`.
 */
#include "disk_image.h"

#include "tests/support/command_runner.h"
#include "tests/support/sfdisk.h"

namespace mosswick::testing {

namespace {

bool MakeVolume(const std::string& image, const VolumeSpec& volume, std::string& log) {
    const std::string file = image + ".volume";
    const std::string bytes = std::to_string(volume.size * 512);
    std::string command =
        "rm -f " + Quote(file) + " && truncate -s " + bytes + " " + Quote(file) + " && ";
    if (volume.fs == Fs::Ntfs)
        command += "mkfs.ntfs -F -Q -q -s 512 -p " + std::to_string(volume.start) +
                   " -H 255 -S 63 " + Quote(file);
    else
        command += "mkfs.fat -F 32 -s 1 -h " + std::to_string(volume.start) + " " + Quote(file);
    // notrunc keeps the rest of the image, and sparse skips zero blocks. The start offset also
    // went to mkfs as the hidden-sector count.
    command += " && dd if=" + Quote(file) + " of=" + Quote(image) +
               " bs=512 seek=" + std::to_string(volume.start) +
               " conv=notrunc,sparse status=none && rm -f " + Quote(file);
    return Shell(command, &log);
}

}  // namespace

bool MakeFormattedImage(const std::string& path, std::uint64_t megabytes,
                        const std::string& sfdiskScript, const std::vector<VolumeSpec>& volumes,
                        std::string& log) {
    // MiB to bytes: 64 becomes 67108864.
    const CommandResult made = MakeImage(path, megabytes << 20, sfdiskScript);
    if (made.exitCode != 0) {
        log = made.Describe();
        return false;
    }
    for (const auto& volume : volumes)
        if (volume.fs != Fs::None && !MakeVolume(path, volume, log)) return false;
    return true;
}

}  // namespace mosswick::testing
