/*
 * Answers what a restore needs from a Candidate's file system. The partition type and hidden
 * sectors come from its prober's RestoreFacts, or from a default-constructed set when it has no
 * prober. Whether it is accepted is read off the checks recorded on it.
 */
#include "finder/candidate.h"

#include <algorithm>

#include "finder/prober.h"

namespace mosswick::finder {

namespace {
// It is returned by reference, so it must outlive every caller; a namespace-scope constant does.
const RestoreFacts kNoFileSystem{};
}  // namespace

std::string_view FoundByText(FoundBy foundBy) {
    return foundBy == FoundBy::BootSector ? "boot sector" : "backup";
}

void Candidate::Record(std::string_view name, CheckState state, bool required) {
    checks.push_back({name, state, required});
}

void Candidate::Record(std::string_view name, bool passed, bool required) {
    Record(name, passed ? CheckState::Passed : CheckState::Failed, required);
}

const RestoreFacts& Candidate::Restore() const {
    return prober != nullptr ? prober->restore : kNoFileSystem;
}

std::uint8_t Candidate::PartitionType(Slot slot) const {
    return slot == Slot::Primary ? Restore().primaryType : Restore().logicalType;
}

std::uint32_t Candidate::HiddenSectors(Slot slot, std::uint32_t sectorSize) const {
    const RestoreFacts& facts = Restore();
    // Primary and logical slots may follow different rules for the same file system.
    switch (slot == Slot::Primary ? facts.primaryHidden : facts.logicalHidden) {
        case HiddenSectorsRule::Recorded: return static_cast<std::uint32_t>(hiddenSectors);
        case HiddenSectorsRule::Start:
            // Start is given in drive sectors; for example, start 1048576 with 512-byte sectors
            // gives 2048. A sector size of zero is taken as 1, so nothing is divided by zero.
            return static_cast<std::uint32_t>(start / std::max<std::uint32_t>(sectorSize, 1));
        case HiddenSectorsRule::Zero: break;
    }
    return 0;
}

bool Candidate::Accepted() const { return FirstFailure() == nullptr; }

const Check* Candidate::FirstFailure() const {
    // Only required checks count, and only Failed refuses; a required check left NotChecked does
    // not.
    auto failed = std::find_if(checks.begin(), checks.end(), [](const Check& check) {
        return check.required && check.state == CheckState::Failed;
    });
    return failed == checks.end() ? nullptr : &*failed;
}

}  // namespace mosswick::finder
