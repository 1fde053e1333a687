// What a failed read of a partition table means for the user: one rule from
// the read's error to the problem, which each front end puts in its own
// words (the windows in Japanese, the command line in English).
#pragma once

#include "disk/partition_table.h"

namespace mosswick {

enum class LayoutProblem {
    Other,           // an error with no meaning of its own here: the system's text says it
    GptDisk,         // a GPT disk, which no label driver reads yet
    NotMbr,          // not an MBR disk that may be changed (a whole-disk signature, a bad MBR)
    Contradictory,   // an entry outside the disk or its extended partition, a bad boot flag
    LoopingChain,    // the chain of extended boot records comes back on itself
    TooManyEntries,  // more than the layout record's 40 entries
    PastTheEnd,      // a table sector beyond the drive's end
};

// The problem behind the table read's errno `code` (disk/mbr_codec.h) on a
// drive whose first sector shows `label` (ScanResult::label).
LayoutProblem LayoutProblemOf(int code, Label label);

}  // namespace mosswick
