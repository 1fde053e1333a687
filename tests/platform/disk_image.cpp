#include "disk_image.h"

#include <sstream>

#include "loop_device.h"

namespace mosswick::test {

namespace {

bool MakeVolume(const std::string& image, const VolumeSpec& volume, std::string& log) {
    const std::string file = image + ".volume";
    const std::string bytes = std::to_string(volume.size * 512);
    std::string command =
        "rm -f " + ShellQuote(file) + " && truncate -s " + bytes + " " + ShellQuote(file) + " && ";
    if (volume.fs == Fs::Ntfs)
        command += "mkfs.ntfs -F -Q -q -s 512 -p " + std::to_string(volume.start) +
                   " -H 255 -S 63 " + ShellQuote(file);
    else
        command +=
            "mkfs.fat -F 32 -s 1 -h " + std::to_string(volume.start) + " " + ShellQuote(file);
    command += " && dd if=" + ShellQuote(file) + " of=" + ShellQuote(image) +
               " bs=512 seek=" + std::to_string(volume.start) +
               " conv=notrunc,sparse status=none && rm -f " + ShellQuote(file);
    return RunShell(command, &log) == 0;
}

}  // namespace

bool MakeImage(const std::string& path, std::uint64_t megabytes, const std::string& sfdiskScript,
               const std::vector<VolumeSpec>& volumes, std::string& log) {
    const std::string q = ShellQuote(path);
    if (RunShell("rm -f " + q + " && truncate -s " + std::to_string(megabytes) + "M " + q +
                     " && printf '%s' " + ShellQuote(sfdiskScript) + " | sfdisk --no-reread " + q,
                 &log) != 0)
        return false;
    for (const auto& volume : volumes)
        if (volume.fs != Fs::None && !MakeVolume(path, volume, log)) return false;
    return true;
}

std::string PartitionDump(const std::string& device) {
    std::string dump;
    if (RunShell("sfdisk --dump " + ShellQuote(device), &dump) != 0)
        return "sfdisk failed: " + dump;
    // Keep the entries only, and name them by number: "p5 : start=...".
    std::istringstream lines(dump);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        std::size_t digits = colon;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1]))) --digits;
        out += "p" + line.substr(digits, colon - digits) + line.substr(colon) + "\n";
    }
    return out;
}

}  // namespace mosswick::test
