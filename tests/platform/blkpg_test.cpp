#include <gtest/gtest.h>

#include "platform/blkpg.h"

namespace mosswick {

void PrintTo(const KernelChange& c, std::ostream* os) {
    static const char* kinds[] = {"Delete", "Resize", "Add"};
    *os << kinds[static_cast<int>(c.kind)] << " #" << c.partition.number << " @"
        << c.partition.start << "+" << c.partition.length;
}

void PrintTo(const KernelPartition& p, std::ostream* os) {
    *os << "#" << p.number << " @" << p.start << "+" << p.length;
}

namespace {

constexpr std::int64_t MiB = 1 << 20;

using Kind = KernelChange::Kind;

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

const KernelPartition P1{1, 1 * MiB, 10 * MiB}, P2{2, 11 * MiB, 10 * MiB},
    P3{3, 21 * MiB, 10 * MiB}, C4{4, 31 * MiB, 1024}, L5{5, 32 * MiB, 8 * MiB},
    L6{6, 41 * MiB, 4 * MiB};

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

TEST(KernelChanges, OnlyDeletesAndResizesTouchAPartitionInPlace) {
    const std::vector<KernelChange> plan = {
        {Kind::Delete, P1}, {Kind::Resize, P2}, {Kind::Add, P3}};
    EXPECT_EQ(PartitionsTouchedInPlace(plan), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace mosswick
