#include "recovery/erase_rule.h"

#include <strings.h>

#include <cstring>

#include "common/leading_text.h"
#include "disk/boot_records.h"

namespace mosswick {

namespace {

bool Contains(const std::string& text, const char* literal) {
    return text.find(literal) != std::string::npos;
}

// The first code-page-932 byte of both texts, compared without regard to
// case; an empty text differs from a letter.
bool SameFirstByte(const std::string& a, const std::string& b) {
    return strcasecmp(LeadingBytes932(a, 1).c_str(), LeadingBytes932(b, 1).c_str()) == 0;
}

bool PowerOfTwo(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool IsFat16BootSector(const std::uint8_t* sector) {
    const auto fat = ReadRecord<Fat16BootSector>(sector);
    if (std::memcmp(fat.fileSystemType, "FAT16", 5) == 0) return true;
    // Counted as Microsoft's FAT reference counts: FAT16 has 4085 to 65524
    // clusters, with a fixed root directory and a 16-bit FAT size.
    const FatBpb& bpb = fat.bpb;
    const unsigned bytes = bpb.bytesPerSector.get();
    if (bytes < 512 || bytes > 4096 || !PowerOfTwo(bytes) || !PowerOfTwo(bpb.sectorsPerCluster))
        return false;
    if (bpb.reservedSectors.get() == 0 || bpb.numFats == 0 || bpb.fatSize16.get() == 0 ||
        bpb.rootEntryCount.get() == 0)
        return false;
    const std::uint64_t total =
        bpb.totalSectors16.get() != 0 ? bpb.totalSectors16.get() : bpb.totalSectors32.get();
    const std::uint64_t rootSectors =
        (std::uint64_t{bpb.rootEntryCount.get()} * 32 + bytes - 1) / bytes;
    const std::uint64_t meta =
        bpb.reservedSectors.get() + std::uint64_t{bpb.numFats} * bpb.fatSize16.get() + rootSectors;
    if (total <= meta) return false;
    const std::uint64_t clusters = (total - meta) / bpb.sectorsPerCluster;
    return clusters >= 4085 && clusters < 65525;
}

bool IsFat16PartitionType(std::uint8_t type) {
    // Hidden by the 0x10 bit (0x14, 0x16, 0x1E), they are FAT16 all the same.
    const std::uint8_t shown = type == 0x14 || type == 0x16 || type == 0x1E ? type & 0x0F : type;
    return shown == 0x04 || shown == 0x06 || shown == 0x0E;
}

EraseBlock EraseBlockFor(const Region* region, const std::string& systemDirectory) {
    if (region == nullptr) return EraseBlock::ErrorRegion;
    if (region->IsGap()) return EraseBlock::Gap;
    const std::string label = region->Label();
    // The label says "未フォーマット" for type 0x06 whatever the volume holds.
    if (Contains(label, "FAT16") || IsFat16PartitionType(region->type)) return EraseBlock::Fat16;
    if (Contains(label, "メディア未挿入")) return EraseBlock::NoMedia;
    if (SameFirstByte(systemDirectory, label)) return EraseBlock::SystemVolume;
    return EraseBlock::None;
}

std::string VolumePathFromLabel(const std::string& label) {
    return "\\\\.\\" + LeadingBytes932(label, 2);
}

}  // namespace mosswick
