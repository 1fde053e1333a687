/*
 * Asks libblkid which file system signature lies in a byte range of an open device, and builds two
 * checks on that answer. ProbeSignature runs a superblock-only probe, with partition probing off,
 * and reports a failed or contradicting probe through `ambiguous`. IsLetteredFileSystem names
 * three types, and CheckNoWholeDiskSignature probes the whole device from offset 0, returning 0
 * only when nothing at all was found.
 */
#include "disk/fs_probe.h"

#include <blkid.h>
#include <cerrno>

namespace mosswick {

std::string ProbeSignature(int fd, std::uint64_t offset, std::uint64_t size, bool* ambiguous) {
    if (ambiguous) *ambiguous = false;
    blkid_probe probe = blkid_new_probe();
    if (!probe) {
        if (ambiguous) *ambiguous = true;
        return {};
    }
    std::string type;
    if (blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(offset),
                               static_cast<blkid_loff_t>(size)) != 0) {
        if (ambiguous) *ambiguous = true;
        blkid_free_probe(probe);
        return {};
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
    blkid_probe_enable_partitions(probe, 0);
    // blkid_do_safeprobe gives 0 for exactly one signature and 1 for none; on 1 the type stays
    // empty and `ambiguous` stays false, which callers read as a blank range.
    int rc = blkid_do_safeprobe(probe);
    if (rc == 0) {
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value) type = value;
    } else if (rc < 0 && ambiguous) {
        // -2: more than one signature; -1: the probe itself failed.
        *ambiguous = true;
    }
    blkid_free_probe(probe);
    return type;
}

bool IsLetteredFileSystem(const std::string& type) {
    return type == "ntfs" || type == "vfat" || type == "exfat";
}

int CheckNoWholeDiskSignature(int fd, std::uint64_t size, std::string* found) {
    bool ambiguous = false;
    std::string type = ProbeSignature(fd, 0, size, &ambiguous);
    // "ambiguous" is reported only when no type came back; any type found is reported as itself,
    // and either one makes the result EMEDIUMTYPE.
    if (found) *found = ambiguous && type.empty() ? std::string("ambiguous") : type;
    // A disk whose signatures contradict each other is not one we write to.
    return type.empty() && !ambiguous ? 0 : EMEDIUMTYPE;
}

}  // namespace mosswick
