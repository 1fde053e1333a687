#include "recovery/erase_rule.h"

#include <strings.h>

#include "common/leading_text.h"
#include "disk/scan.h"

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

}  // namespace

bool IsFat16PartitionType(std::uint8_t type) {
    return type == 0x04 || type == 0x06 || type == 0x0E;
}

EraseBlock EraseBlockFor(const PercentageModel& map, int index, const std::string& systemDirectory,
                         std::uint8_t partitionType) {
    const PercentageData& item = map.m_items.at(static_cast<std::size_t>(index));
    const std::string label = map.GetItemLabel(index);
    if (item.free) return EraseBlock::Gap;
    if (IsErrorRegion(item)) return EraseBlock::ErrorRegion;
    // The label says "未フォーマット" for type 0x06 whatever the volume holds.
    if (Contains(label, "FAT16") || IsFat16PartitionType(partitionType)) return EraseBlock::Fat16;
    if (Contains(label, "メディア未挿入")) return EraseBlock::NoMedia;
    if (SameFirstByte(systemDirectory, map.GetItemLabel(map.m_nSelectedIndex)))
        return EraseBlock::SystemVolume;
    return EraseBlock::None;
}

std::string VolumePathFromLabel(const std::string& label) {
    return "\\\\.\\" + LeadingBytes932(label, 2);
}

}  // namespace mosswick
