// What the findings of one gap come to: the candidates offered for it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "finder/candidate.h"
#include "finder/ebr_leftover.h"

namespace mosswick::finder {

// Whether a candidate is offered for a gap: it passed its checks and starts
// inside the gap, never at the drive's first sector (the MBR's). Sets `fits`.
bool OfferFor(Candidate& candidate, ByteRange gap);

class CandidateList {
public:
    explicit CandidateList(ByteRange gap) : gap_(gap) {}

    // Kept when offered for the gap. A volume seen through its boot sector
    // and through backups is one candidate, found by its boot sector.
    void AddFinding(Candidate finding);
    void AddEbr(const EbrLeftover& ebr) { ebrs_.push_back(ebr); }
    // How many volumes it holds so far.
    std::size_t Count() const { return byVolume_.size(); }

    // In start order, each with the length of the nearest leftover EBR
    // before it that records its partition.
    std::vector<Candidate> Take();

private:
    ByteRange gap_;
    std::map<std::pair<std::uint64_t, std::string>, Candidate> byVolume_;
    std::vector<EbrLeftover> ebrs_;
};

// The EBR among `ebrs` that records a partition starting at `start`,
// nearest before it; nullptr when none does.
const EbrLeftover* NearestEbrFor(const std::vector<EbrLeftover>& ebrs, std::uint64_t start);

}  // namespace mosswick::finder
