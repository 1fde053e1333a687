#include "platform/blkpg.h"

#include <linux/blkpg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace mosswick {

namespace {

using Table = std::map<int, KernelPartition>;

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
    for (const auto& [n, p] : before)
        if (Find(after, n) != p) numbers.push_back(n);
    for (const auto& [n, p] : after)
        if (!before.count(n)) numbers.push_back(n);
    std::sort(numbers.begin(), numbers.end());

    std::vector<KernelChange> deletes, resizes, adds;
    for (int n : numbers) {
        const auto want = Find(after, n);
        const auto have = Find(kernel, n);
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
