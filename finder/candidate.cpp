#include "finder/candidate.h"

#include <algorithm>

namespace mosswick::finder {

std::string_view FoundByText(FoundBy foundBy) {
    return foundBy == FoundBy::BootSector ? "boot sector" : "backup";
}

void Candidate::Record(std::string_view name, CheckState state, bool required) {
    checks.push_back({name, state, required});
}

void Candidate::Record(std::string_view name, bool passed, bool required) {
    Record(name, passed ? CheckState::Passed : CheckState::Failed, required);
}

bool Candidate::Accepted() const { return FirstFailure() == nullptr; }

const Check* Candidate::FirstFailure() const {
    auto failed = std::find_if(checks.begin(), checks.end(), [](const Check& check) {
        return check.required && check.state == CheckState::Failed;
    });
    return failed == checks.end() ? nullptr : &*failed;
}

}  // namespace mosswick::finder
