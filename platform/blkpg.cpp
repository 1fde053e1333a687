/*
 * Works out and sends the BLKPG requests that move the kernel's partitions of one disk from an old
 * table to a new one. PlanKernelChanges compares both tables with what the kernel holds now.
 * BringKernelTo applies the plan through a KernelPort and plans again after EBUSY or ENXIO.
 * ApplyKernelChange turns one request into the ioctl.
 */
#include "platform/blkpg.h"

#include <linux/blkpg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace mosswick {

namespace {

using Table = std::map<int, KernelPartition>;

// Keyed by partition number; when a number appears twice, the later entry wins.
Table ByNumber(const std::vector<KernelPartition>& parts) {
    Table table;
    for (const auto& p : parts) table[p.number] = p;
    return table;
}

std::optional<KernelPartition> Find(const Table& table, int number) {
    auto it = table.find(number);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::vector<KernelChange> PlanKernelChanges(const std::vector<KernelPartition>& oldTable,
                                            const std::vector<KernelPartition>& newTable,
                                            const std::vector<KernelPartition>& current) {
    const Table before = ByNumber(oldTable), after = ByNumber(newTable), kernel = ByNumber(current);
    std::vector<int> numbers;
    // A number whose entry was removed or changed: Find gives nullopt for a removed one, which
    // never equals p.
    for (const auto& [n, p] : before)
        if (Find(after, n) != p) numbers.push_back(n);
    // Numbers that are only in the new table. Numbers equal in both tables are never looked at,
    // whatever the kernel holds for them.
    for (const auto& [n, p] : after)
        if (!before.count(n)) numbers.push_back(n);
    // Sorted so that the requests within each group go in ascending partition number.
    std::sort(numbers.begin(), numbers.end());

    std::vector<KernelChange> deletes, resizes, adds;
    for (int n : numbers) {
        const auto want = Find(after, n);
        const auto have = Find(kernel, n);
        // The kernel already holds the wanted entry, or already lacks it, so nothing is sent. A
        // plan made again after a partial apply therefore holds only what is left.
        if (want == have) continue;
        if (!want) {
            deletes.push_back({KernelChange::Kind::Delete, *have});
        } else if (!have) {
            adds.push_back({KernelChange::Kind::Add, *want});
        } else if (have->start == want->start) {
            resizes.push_back({KernelChange::Kind::Resize, *want});
        } else {
            deletes.push_back({KernelChange::Kind::Delete, *have});
            adds.push_back({KernelChange::Kind::Add, *want});
        }
    }
    std::vector<KernelChange> plan = std::move(deletes);
    plan.insert(plan.end(), resizes.begin(), resizes.end());
    plan.insert(plan.end(), adds.begin(), adds.end());
    return plan;
}

std::vector<int> PartitionsTouchedInPlace(const std::vector<KernelChange>& plan) {
    std::vector<int> numbers;
    for (const auto& change : plan)
        if (change.kind != KernelChange::Kind::Add) numbers.push_back(change.partition.number);
    return numbers;
}

namespace {

const char* Verb(KernelChange::Kind kind) {
    switch (kind) {
        case KernelChange::Kind::Add: return "add";
        case KernelChange::Kind::Delete: return "remove";
        case KernelChange::Kind::Resize: return "resize";
    }
    // Reached only for a value outside the three enumerators.
    return "change";
}

// Sends the requests in order; 0, or the errno of the first refused one.
int ApplyAll(const std::vector<KernelChange>& plan, KernelPort& kernel, KernelChange& refused) {
    for (const KernelChange& request : plan)
        if (const int rc = kernel.Apply(request); rc != 0) {
            refused = request;
            return rc;
        }
    return 0;
}

// Another reader of the table got there first (or is half way through).
bool RacedWithReread(int rc) { return rc == EBUSY || rc == ENXIO; }

}  // namespace

Status BringKernelTo(const std::vector<KernelPartition>& oldTable,
                     const std::vector<KernelPartition>& newTable, const std::string& device,
                     KernelPort& kernel) {
    int rc = 0;
    KernelChange refused{};
    // attempt counts rounds of requests: at most kKernelTries rounds, with a pause between two of
    // them.
    for (int attempt = 1;; ++attempt) {
        // An empty plan: the kernel holds the new table for every
        // partition number the change touched.
        const auto plan = PlanKernelChanges(oldTable, newTable, kernel.Current());
        if (plan.empty()) return {};
        rc = ApplyAll(plan, kernel, refused);
        if (rc == 0) return {};
        if (!RacedWithReread(rc))
            return Status::Error(rc, "the partition table was written to " + device +
                                         ", but the kernel refused to " + Verb(refused.kind) +
                                         " partition " + std::to_string(refused.partition.number) +
                                         "; run partprobe " + device + " or restart");
        // A refusal may mean that a concurrent re-read already did the work, so the kernel is read
        // again before any retry.
        if (PlanKernelChanges(oldTable, newTable, kernel.Current()).empty()) return {};
        if (attempt == kKernelTries) break;
        kernel.Pause(kKernelRetryWait);
    }
    // Reached only after a refusal, so rc and refused describe the last refused request.
    return Status::Error(rc, "the partition table was written to " + device +
                                 ", but the kernel still shows the old partitions (it would not " +
                                 Verb(refused.kind) + " partition " +
                                 std::to_string(refused.partition.number) + "); run partprobe " +
                                 device + " or restart");
}

int ApplyKernelChange(int fd, const KernelChange& change) {
    blkpg_partition part{};
    part.pno = change.partition.number;
    part.start = static_cast<long long>(change.partition.start);
    part.length = static_cast<long long>(change.partition.length);
    blkpg_ioctl_arg arg{};
    switch (change.kind) {
        case KernelChange::Kind::Delete: arg.op = BLKPG_DEL_PARTITION; break;
        case KernelChange::Kind::Resize: arg.op = BLKPG_RESIZE_PARTITION; break;
        case KernelChange::Kind::Add: arg.op = BLKPG_ADD_PARTITION; break;
    }
    arg.datalen = sizeof part;
    arg.data = &part;
    return ::ioctl(fd, BLKPG, &arg) == 0 ? 0 : errno;
}

}  // namespace mosswick
