// What a partition holds, by the finder's probers over the first 8 KiB of
// it: the name and look the map gives a partition (the scan's content
// probe, disk/scan.h), and whether a partition holds a file system of its
// own at all (the question before a restore replaces an empty entry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "disk/drive.h"
#include "disk/partition_names.h"
#include "disk/scan.h"

namespace mosswick {

// The file system that starts where `entry` does (finder::FileSystemAt, one
// read of at most 8 KiB through `drive`), named as the map shows it; nullopt
// when no prober recognises it or the read fails.
std::optional<PartitionName> ContentOf(Drive& drive, const DriveInfo& info,
                                       const TableEntry& entry);

// The scan's content probe both front ends pass: ContentOf.
ContentProbe FileSystemProbe();

// The name of the file system the probers find at the start of the
// partition [start, start + length) ("NTFS", "ext4"); nullopt when none is
// found or the read fails.
std::optional<std::string> FileSystemIn(Drive& drive, std::uint64_t driveSize, std::uint64_t start,
                                        std::uint64_t length);

// Whether the partition [start, start + length) holds nothing any prober
// recognises in its first sectors, nor a FAT12 or FAT16 boot sector (which no
// prober looks for, and which a user may well keep). A read that fails counts
// as holding something: nothing is replaced that could not be looked at.
bool HoldsNoFileSystem(Drive& drive, std::uint64_t driveSize, std::uint64_t start,
                       std::uint64_t length);

}  // namespace mosswick
