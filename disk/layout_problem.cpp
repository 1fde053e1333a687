/*
 * Maps the errno of a failed table read, together with the first sector's label, to the
 * LayoutProblem each front end words for the user.
 */
#include "disk/layout_problem.h"

#include <cerrno>

namespace mosswick {

LayoutProblem LayoutProblemOf(int code, Label label) {
    switch (code) {
        // Only EMEDIUMTYPE depends on the label. Any errno not listed, read errors included,
        // becomes Other.
        case EMEDIUMTYPE:
            return label == Label::Gpt ? LayoutProblem::GptDisk : LayoutProblem::NotMbr;
        case EUCLEAN: return LayoutProblem::Contradictory;
        case ELOOP: return LayoutProblem::LoopingChain;
        case E2BIG: return LayoutProblem::TooManyEntries;
        case ENODATA: return LayoutProblem::PastTheEnd;
        default: return LayoutProblem::Other;
    }
}

}  // namespace mosswick
