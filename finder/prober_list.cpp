#include "finder/prober.h"

namespace mosswick::finder {

// A new file system: its prober in a file of its own, named here and listed below.
extern const FsProber kNtfsProber, kFat32Prober, kExfatProber, kExtProber;

namespace {
constexpr const FsProber* kProbers[] = {
    &kNtfsProber,
    &kFat32Prober,
    &kExfatProber,
    &kExtProber,
};
}  // namespace

std::span<const FsProber* const> FsProbers() { return kProbers; }

}  // namespace mosswick::finder
