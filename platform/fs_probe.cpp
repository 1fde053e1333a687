#include "platform/fs_probe.h"

#include <blkid.h>
#include <cerrno>
#include <map>

#include <sys/stat.h>

#include "platform/file_identity.h"

namespace mosswick {

namespace {

// `failure` receives the error when the probe could not look (a read
// error above all), 0 otherwise.
std::string Probe(int fd, std::uint64_t offset, std::uint64_t size, bool* ambiguous,
                  char** onlyTypes, int* failure = nullptr) {
    if (ambiguous) *ambiguous = false;
    if (failure) *failure = 0;
    const auto failed = [&](int error) {
        if (ambiguous) *ambiguous = true;
        if (failure) *failure = error != 0 ? error : EIO;
    };
    blkid_probe probe = blkid_new_probe();
    if (!probe) {
        failed(ENOMEM);
        return {};
    }
    std::string type;
    errno = 0;
    if (blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(offset),
                               static_cast<blkid_loff_t>(size)) != 0) {
        failed(errno);
        blkid_free_probe(probe);
        return {};
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
    blkid_probe_enable_partitions(probe, 0);
    if (onlyTypes) blkid_probe_filter_superblocks_type(probe, BLKID_FLTR_ONLYIN, onlyTypes);
    errno = 0;
    int rc = blkid_do_safeprobe(probe);
    if (rc == 0) {
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value) type = value;
    } else if (rc == -2) {
        // More than one signature.
        if (ambiguous) *ambiguous = true;
    } else if (rc < 0) {
        // The probe itself failed: it could not read what it had to.
        failed(errno);
    }
    blkid_free_probe(probe);
    return type;
}

}  // namespace

std::string ProbeSignature(int fd, std::uint64_t offset, std::uint64_t size, bool* ambiguous) {
    return Probe(fd, offset, size, ambiguous, nullptr);
}

std::string ProbeLetteredFileSystem(int fd, std::uint64_t offset, std::uint64_t size) {
    // Only the types that get a letter are looked for: a full probe walks
    // every superblock libblkid knows (some at the volume's end), and the
    // scan asks this for every partition of every listed drive.
    static const char* lettered[] = {"vfat", "ntfs", "exfat", nullptr};
    return Probe(fd, offset, size, nullptr, const_cast<char**>(lettered));
}

bool IsLetteredFileSystem(const std::string& type) {
    return type == "ntfs" || type == "vfat" || type == "exfat";
}

int CheckNoWholeDiskSignature(int fd, std::uint64_t size, std::string* found) {
    // Every layout read asks this, several times in one scan; an image file
    // that has not changed since carries the same signatures. Block devices
    // are probed every time.
    static std::map<std::string, std::string> settledImages;
    struct stat st {};
    std::string identity;
    if (::fstat(fd, &st) == 0) identity = SettledFileIdentity(st);
    if (!identity.empty()) identity += "/" + std::to_string(size);
    std::string type;
    if (auto known = settledImages.find(identity);
        !identity.empty() && known != settledImages.end()) {
        type = known->second;
    } else {
        bool ambiguous = false;
        int failure = 0;
        type = Probe(fd, 0, size, &ambiguous, nullptr, &failure);
        // A read error says nothing about what is on the disk.
        if (failure != 0) return failure;
        // A disk whose signatures contradict each other is not one we write to.
        if (ambiguous && type.empty()) type = "ambiguous";
        if (!identity.empty()) settledImages[identity] = type;
    }
    if (found) *found = type;
    return type.empty() ? 0 : EMEDIUMTYPE;
}

}  // namespace mosswick
