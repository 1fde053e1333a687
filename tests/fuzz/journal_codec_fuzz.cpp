// Fuzzes the undo journal's decoder: the file a root undo reads, which a
// damaged disk or another program may have left as anything.
//
// Input: the file's bytes. Besides "no crash, no hang", it checks:
//   - a refusal always says why;
//   - a journal it accepts has only writes their kinds allow, and encodes
//     to a text that decodes to the same journal again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/change_journal_codec.h"
#include "platform/change_journal_rules.h"

using namespace mosswick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DriveJournal journal;
    std::string why;
    if (DecodeJournal(text, journal, why) != 0) {
        if (why.empty()) std::abort();
        return 0;
    }
    for (const auto& change : journal.changes)
        for (const auto& write : change.writes)
            if (!RecordedWriteProblem(write).empty()) std::abort();
    const std::string again = EncodeJournal(journal);
    // A short input may grow past the cap once indented.
    if (again.size() > kJournalMaxBytes) return 0;
    DriveJournal twice;
    if (DecodeJournal(again, twice, why) != 0 || EncodeJournal(twice) != again) std::abort();
    return 0;
}
