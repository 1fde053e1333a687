/*
 * Collects the findings of one gap, keeping one candidate per start and file system. Take then
 * gives each candidate the length of the nearest leftover EBR that records it.
 */
#include "finder/candidate_list.h"

namespace mosswick::finder {

bool OfferFor(Candidate& candidate, ByteRange gap, ByteRange reach) {
    candidate.fits = gap.Holds(candidate.start, candidate.length);
    // `fits` is set for every candidate, offered or not. Being offered also needs the start inside
    // `reach` and not at offset 0.
    return candidate.Accepted() && reach.Contains(candidate.start) && candidate.start != 0;
}

void CandidateList::AddFinding(Candidate finding) {
    if (!OfferFor(finding, gap_, reach_)) return;
    auto key = std::make_pair(finding.start, finding.fileSystem);
    auto [at, added] = byVolume_.try_emplace(std::move(key), finding);
    // A boot-sector finding replaces a kept backup finding of the same volume; in every other
    // case, the finding kept first stays.
    if (!added && at->second.foundBy == FoundBy::Backup && finding.foundBy == FoundBy::BootSector)
        at->second = std::move(finding);
}

const EbrLeftover* NearestEbrFor(const std::vector<EbrLeftover>& ebrs, std::uint64_t start) {
    const EbrLeftover* nearest = nullptr;
    for (const EbrLeftover& ebr : ebrs)
        if (ebr.partitionStart == start && ebr.offset < start &&
            (nearest == nullptr || ebr.offset > nearest->offset))
            nearest = &ebr;
    return nearest;
}

std::vector<Candidate> CandidateList::Take() {
    std::vector<Candidate> candidates;
    // The map's key orders candidates by start, then by file-system name.
    for (auto& [key, candidate] : byVolume_) {
        if (const EbrLeftover* ebr = NearestEbrFor(ebrs_, candidate.start))
            ApplyEbrLeftover(candidate, *ebr, gap_);
        candidates.push_back(std::move(candidate));
    }
    // Both lists are emptied, so a second Take returns nothing.
    byVolume_.clear();
    ebrs_.clear();
    return candidates;
}

}  // namespace mosswick::finder
