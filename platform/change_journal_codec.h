// A drive's undo journal as its file holds it: UTF-8 JSON, each change
// with a SHA-256 checksum of its content and of the drive's identity, and
// every write checked against the rules of its kind on the way in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/change_journal.h"

namespace mosswick {

inline constexpr int kJournalFormat = 2;
// The largest journal file of one drive. Eight changes of a few 4 KiB
// sectors stay far below it; anything larger was not written by Mosswick
// and is not read.
inline constexpr std::size_t kJournalMaxBytes = std::size_t{1} << 20;

// Lowercase hex of the SHA-256 of a change and the identity of the drive
// it was made to.
std::string ChangeChecksum(const std::string& identity, const RecordedChange& change);

std::string EncodeJournal(const DriveJournal& journal);

// Drops the oldest changes until the encoded journal has at most
// kJournalMaxBytes; false when the last change alone has more.
bool FitJournal(DriveJournal& journal);

// 0, or EBADMSG (EFBIG when `text` is over kJournalMaxBytes) with `why`
// saying what is wrong: not a journal of this format, a checksum that does
// not match, or a write its kind does not allow (RecordedWriteProblem).
int DecodeJournal(std::string_view text, DriveJournal& out, std::string& why);

}  // namespace mosswick
