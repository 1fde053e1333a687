// The words of a GPT entry as people read them: a GUID as its text, a
// partition type by its name, and the UTF-16LE name field as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "disk/gpt_records.h"
#include "disk/partition_table.h"

namespace mosswick {

// "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7": upper case, as sfdisk and sgdisk
// print it; the first three groups are stored little-endian.
std::string GuidText(const Guid& guid);
// The GUID a text names (either case); nullopt for anything else.
std::optional<Guid> GuidFromText(std::string_view text);

Guid GuidAt(const std::uint8_t (&bytes)[16]);
void PutGuid(std::uint8_t (&bytes)[16], const Guid& guid);

// The name field as UTF-8, up to its first NUL; a unit that is no UTF-16
// (a lone surrogate) becomes U+FFFD.
std::string GptNameText(const LeU16 (&units)[kGptNameUnits]);
// `text` (UTF-8) as the name field: as many whole characters as 36 units
// hold, the rest zero. Bytes that are no UTF-8 become U+FFFD.
void PutGptName(LeU16 (&units)[kGptNameUnits], std::string_view text);

}  // namespace mosswick
