#include "finder/prober.h"

namespace mosswick::finder {

// A new file system: its prober in a file of its own, named here and listed below.
extern const FsProber kNtfsProber, kFat32Prober, kExfatProber, kExtProber, kSwapProber;

namespace {

const FsProber* probers[] = {
    &kNtfsProber,
    &kFat32Prober,
    &kExfatProber,
    &kExtProber,
    &kSwapProber,
    // The last place is for a test's prober (ExtraProberForTests).
    nullptr,
};
constexpr std::size_t kKnown = sizeof probers / sizeof probers[0] - 1;
std::size_t listed = kKnown;

}  // namespace

std::span<const FsProber* const> FsProbers() { return {probers, listed}; }

ExtraProberForTests::ExtraProberForTests(const FsProber& prober) {
    probers[kKnown] = &prober;
    listed = kKnown + 1;
}

ExtraProberForTests::~ExtraProberForTests() {
    listed = kKnown;
    probers[kKnown] = nullptr;
}

}  // namespace mosswick::finder
