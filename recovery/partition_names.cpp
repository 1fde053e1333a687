/*
 * Names the file system at a listed partition's start by running the finder's probers over [start,
 * End()). The reader is sized from the drive's own description; a failed Describe or no match
 * gives an empty name.
 */
#include "recovery/partition_names.h"

#include "finder/file_system_at.h"
#include "recovery/drive_reader.h"

namespace mosswick {

std::string FileSystemNameAt(Drive& drive, const TableEntry& entry) {
    DriveInfo info;
    if (drive.Describe(info).Failed()) return {};
    DriveSectorReader reader(drive, info.size);
    const std::optional<finder::Candidate> found =
        finder::FileSystemAt(reader, {entry.start, entry.End()});
    return found ? found->fileSystem : std::string();
}

ScanOptions NamingScanOptions(ScanOptions options) {
    options.fileSystemAt = &FileSystemNameAt;
    return options;
}

}  // namespace mosswick
