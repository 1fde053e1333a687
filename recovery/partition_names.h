// What a listed partition holds, by name, for the scan's region list: the
// file system the finder's probers find at its start (its first 8 KiB
// read through the drive seam).
#pragma once

#include "disk/scan.h"

namespace mosswick {

// "NTFS", "FAT32", "exFAT", "ext4", "swap", ...; empty when no prober knows
// the partition's start or it cannot be read.
std::string FileSystemNameAt(Drive& drive, const TableEntry& entry);

// The scan's options with FileSystemNameAt as its namer.
ScanOptions NamingScanOptions(ScanOptions options = {});

}  // namespace mosswick
