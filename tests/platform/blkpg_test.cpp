/*
 * Checks how the kernel's view of a partition table is brought in line after a write.
 * PlanKernelChanges compares the old table, the new table and what the kernel holds, and returns
 * an ordered list of Delete, Resize and Add requests. BringKernelTo sends that plan through a
 * KernelPort. Here the port is ScriptedKernel, so a test can choose which requests fail, what a
 * concurrent re-read leaves behind and what a wait changes. The tests then count requests and
 * waits and check the returned code and message.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>

#include "platform/blkpg.h"

namespace mosswick {

void PrintTo(const KernelChange& c, std::ostream* os) {
    // Indexed by the kind's integer value, so this array must follow the enum's declaration order.
    static const char* kinds[] = {"Delete", "Resize", "Add"};
    *os << kinds[static_cast<int>(c.kind)] << " #" << c.partition.number << " @"
        << c.partition.start << "+" << c.partition.length;
}

void PrintTo(const KernelPartition& p, std::ostream* os) {
    *os << "#" << p.number << " @" << p.start << "+" << p.length;
}

namespace {

// 1 << 20 = 1048576. The product is formed as int, and because MiB is int64, values like 41 * MiB
// cannot overflow int.
constexpr std::int64_t MiB = 1 << 20;

using Kind = KernelChange::Kind;

// oldTable is what was on disk before the write, newTable what was written, kernel what the kernel
// holds now; expected is the plan in the order it must be sent.
struct PlanCase {
    const char* name;
    std::vector<KernelPartition> oldTable, newTable, kernel;
    std::vector<KernelChange> expected;
};

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, TouchesExactlyTheChangedPartitions) {
    const auto& c = GetParam();
    EXPECT_EQ(PlanKernelChanges(c.oldTable, c.newTable, c.kernel), c.expected);
}

// Fields are number, start and length. P1 to P3 are back to back: 1+10, 11+10 and 21+10 MiB. C4 is
// a 1024-long entry at 31 MiB, which the case names call a container. L5 (32 to 40 MiB) and L6
// (from 41 MiB) lie after it.
const KernelPartition P1{1, 1 * MiB, 10 * MiB}, P2{2, 11 * MiB, 10 * MiB},
    P3{3, 21 * MiB, 10 * MiB}, C4{4, 31 * MiB, 1024}, L5{5, 32 * MiB, 8 * MiB},
    L6{6, 41 * MiB, 4 * MiB};

// A new start under the same number is not a resize. In the shifted case, old #2 at 11 MiB must be
// deleted before #2 is added at 1 MiB. In the case with an empty kernel, P1 is the same in both
// tables, so only P2 is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanTest,
    ::testing::Values(
        PlanCase{"RestoredPrimaryIsAdded", {P1}, {P1, P2}, {P1}, {{Kind::Add, P2}}},
        PlanCase{"RestoredLogicalAddsContainerAndPartition",
                 {P1, P2, P3},
                 {P1, P2, P3, C4, L5},
                 {P1, P2, P3},
                 {{Kind::Add, C4}, {Kind::Add, L5}}},
        PlanCase{"ErasedLogicalGoesWithItsContainer",
                 {P1, C4, L5},
                 {P1},
                 {P1, C4, L5},
                 {{Kind::Delete, C4}, {Kind::Delete, L5}}},
        PlanCase{
            "SecondLogicalOnly", {P1, C4, L5}, {P1, C4, L5, L6}, {P1, C4, L5}, {{Kind::Add, L6}}},
        PlanCase{"SameStartNewLengthIsAResize",
                 {P2},
                 {{2, 11 * MiB, 20 * MiB}},
                 {P2},
                 {{Kind::Resize, {2, 11 * MiB, 20 * MiB}}}},
        PlanCase{"ShiftedPrimariesAreDeletedBeforeTheyAreAdded",
                 {P2},
                 {{1, 0, 1 * MiB}, {2, 1 * MiB, 10 * MiB}, {3, 11 * MiB, 10 * MiB}},
                 {P2},
                 {{Kind::Delete, P2},
                  {Kind::Add, {1, 0, 1 * MiB}},
                  {Kind::Add, {2, 1 * MiB, 10 * MiB}},
                  {Kind::Add, {3, 11 * MiB, 10 * MiB}}}},
        // The kernel was never told about partition 1: the write did not
        // change it, so neither do we.
        PlanCase{
            "UnchangedPartitionsStayAsTheKernelHasThem", {P1}, {P1, P2}, {}, {{Kind::Add, P2}}},
        PlanCase{"AKernelThatAlreadyKnowsNeedsNothing", {P1}, {P1, P2}, {P1, P2}, {}},
        PlanCase{"ErasingWhatTheKernelNeverHadNeedsNothing", {P1, P2}, {P1}, {P1}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Delete of #1 and Resize of #2 are listed, in plan order; Add of #3 is not.
TEST(KernelChanges, OnlyDeletesAndResizesTouchAPartitionInPlace) {
    const std::vector<KernelChange> plan = {
        {Kind::Delete, P1}, {Kind::Resize, P2}, {Kind::Add, P3}};
    EXPECT_EQ(PartitionsTouchedInPlace(plan), (std::vector<int>{1, 2}));
}

// A kernel whose answers the test scripts: the n-th request fails with a
// chosen errno, after someone else's re-read of the table left it holding
// a chosen set of partitions; a wait may end such a re-read.
class ScriptedKernel : public KernelPort {
public:
    using Parts = std::vector<KernelPartition>;
    // Apply applies holdsAfter before it returns code. The kernel's state therefore changes even
    // when the request fails, as a concurrent re-read would change it.
    struct Answer {
        int code = 0;
        std::optional<Parts> holdsAfter;  // what a concurrent re-read left
    };

    Parts holds;
    // Keyed by the 1-based running count of Apply calls, so {1, ...} scripts only the first
    // request.
    std::map<int, Answer> answers;  // by request number, 1 = the first
    // When nonzero, every unscripted request fails with this code and leaves holds unchanged.
    int refuseEvery = 0;            // every request fails with this
    // Replaces holds on every Pause, modelling a re-read that finishes during the wait.
    std::optional<Parts> afterWait;
    int requests = 0, waits = 0;

    Parts Current() override { return holds; }
    // A scripted answer takes precedence over refuseEvery. Otherwise the request succeeds: any
    // entry with the same number is removed, and for Resize or Add the new one is appended.
    int Apply(const KernelChange& change) override {
        ++requests;
        const auto it = answers.find(requests);
        if (it != answers.end()) {
            if (it->second.holdsAfter) holds = *it->second.holdsAfter;
            return it->second.code;
        }
        if (refuseEvery != 0) return refuseEvery;
        std::erase_if(holds, [&](const auto& p) { return p.number == change.partition.number; });
        if (change.kind != Kind::Delete) holds.push_back(change.partition);
        return 0;
    }
    // Only counts the wait and never sleeps, so retry tests run instantly.
    void Pause(std::chrono::milliseconds) override {
        ++waits;
        if (afterWait) holds = *afterWait;
    }
};

struct SyncCase {
    const char* name;
    std::vector<KernelPartition> oldTable, newTable, kernel;
    std::map<int, ScriptedKernel::Answer> answers;
    int refuseEvery = 0;
    std::optional<std::vector<KernelPartition>> afterWait;
    // code is the expected Status code, with 0 for success. requests and waits are the expected
    // totals of Apply and Pause calls.
    int code;  // what BringKernelTo returns
    int requests, waits;
};

class SyncTest : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncTest, TheResultSaysWhatTheKernelHolds) {
    const auto& c = GetParam();
    ScriptedKernel kernel;
    kernel.holds = c.kernel;
    kernel.answers = c.answers;
    kernel.refuseEvery = c.refuseEvery;
    kernel.afterWait = c.afterWait;
    const Status told = BringKernelTo(c.oldTable, c.newTable, "/dev/loop9", kernel);
    EXPECT_EQ(told.code, c.code) << told.detail;
    EXPECT_EQ(kernel.requests, c.requests);
    EXPECT_EQ(kernel.waits, c.waits);
    // Success must mean nothing is left to do: planning again against the kernel's final state
    // yields an empty list.
    if (told.Ok()) {
        EXPECT_TRUE(PlanKernelChanges(c.oldTable, c.newTable, kernel.holds).empty());
    } else {
        // Written is said, and what to do.
        EXPECT_NE(told.detail.find("was written to /dev/loop9"), std::string::npos) << told.detail;
        EXPECT_NE(told.detail.find("partprobe /dev/loop9"), std::string::npos) << told.detail;
    }
}

// Traces follow. In ARefusedRequestIsTriedAgain, request 1 fails with ENXIO and changes nothing,
// one wait follows, and unscripted request 2 adds P2: 2 requests, 1 wait. With EBUSY on every
// request, kKernelTries requests are sent with one wait between each pair, so kKernelTries - 1
// waits. EBUSY or ENXIO whose re-read already produced the new table counts as success without a
// wait. EINVAL stops at once.
INSTANTIATE_TEST_SUITE_P(Cases, SyncTest,
                         ::testing::Values(SyncCase{"AReReadThatAddedItFirstIsSuccess",
                                                    {P1},
                                                    {P1, P2},
                                                    {P1},
                                                    {{1, {EBUSY, {{P1, P2}}}}},
                                                    0,
                                                    {},
                                                    0,
                                                    1,
                                                    0},
                                           SyncCase{"AReReadThatRemovedItFirstIsSuccess",
                                                    {P1, P2},
                                                    {P1},
                                                    {P1, P2},
                                                    {{1, {ENXIO, {{P1}}}}},
                                                    0,
                                                    {},
                                                    0,
                                                    1,
                                                    0},
                                           // The other reader dropped every partition and adds them
                                           // back while we wait.
                                           SyncCase{"AReReadHalfWayIsWaitedFor",
                                                    {P1, C4},
                                                    {P1, C4, L5},
                                                    {P1, C4},
                                                    {{1, {EBUSY, {{}}}}},
                                                    0,
                                                    {{P1, C4, L5}},
                                                    0,
                                                    1,
                                                    1},
                                           SyncCase{"ARefusedRequestIsTriedAgain",
                                                    {P1},
                                                    {P1, P2},
                                                    {P1},
                                                    {{1, {ENXIO, {}}}},
                                                    0,
                                                    {},
                                                    0,
                                                    2,
                                                    1},
                                           SyncCase{"AKernelThatKeepsTheOldTableIsReported",
                                                    {P1, P2},
                                                    {P1},
                                                    {P1, P2},
                                                    {},
                                                    EBUSY,
                                                    {},
                                                    EBUSY,
                                                    kKernelTries,
                                                    kKernelTries - 1},
                                           SyncCase{"OtherErrorsAreNotTriedAgain",
                                                    {P1},
                                                    {P1, P2},
                                                    {P1},
                                                    {{1, {EINVAL, {}}}},
                                                    0,
                                                    {},
                                                    EINVAL,
                                                    1,
                                                    0}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mosswick
