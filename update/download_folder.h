// The private folder an update's download is made in, beside the program.
//
// The download later replaces the program, which runs as root. In a shared
// temporary folder (or under a TMPDIR that another user set) somebody else
// could prepare the place or swap the file between its check and the
// switch. Beside the program it is on the program's file system, so the
// switch is a rename, and nobody who cannot already replace the program
// can reach it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mosswick {

// Makes ".mosswick-update-XXXXXX" in the program's folder (a fresh name,
// never through a link), and checks that it is a folder owned by the
// effective user, mode 0700, on the program's file system. Its path, or
// empty when no such folder could be made.
std::string MakeDownloadFolder(const std::string& programPath);

// Deletes `fileName` in the folder, then the folder.
void RemoveDownloadFolder(const std::string& folder, const std::string& fileName);

// The whole regular file at `path` (never through a link) when it is at
// most `maxBytes` long; false otherwise.
bool ReadWholeFile(const std::string& path, std::uint64_t maxBytes,
                   std::vector<unsigned char>& bytes);

}  // namespace mosswick
