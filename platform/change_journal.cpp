/*
 * Records the sector writes of one change with their before and after bytes, finds how far the
 * change has reached the drive, and builds the writes that take it back. CheckChange counts the
 * leading byte-changing writes found applied, and AppliedWrites and UndoWrites use that count.
 */
#include "platform/change_journal.h"

namespace mosswick {

void AddWrite(RecordedChange& change, std::uint64_t offset, SectorKind kind,
              std::vector<std::byte> before, std::vector<std::byte> after) {
    // A second write of the same range keeps the first before image and kind, so undo returns to
    // what was there before the change.
    for (auto& w : change.writes)
        if (w.offset == offset && w.after.size() == after.size()) {
            w.after = std::move(after);
            return;
        }
    change.writes.push_back({offset, kind, std::move(before), std::move(after)});
}

int CheckChange(const RecordedChange& change, const ByteReader& read, ChangeOnDrive& out) {
    out = ChangeOnDrive{};
    bool pastApplied = false;
    for (std::size_t i = 0; i < change.writes.size(); ++i) {
        const RecordedWrite& w = change.writes[i];
        if (!w.ChangesBytes()) continue;
        std::vector<std::byte> now(w.after.size());
        if (int rc = read(w.offset, now); rc != 0) return rc;
        const bool isNew = now == w.after;
        const bool isOld = now == w.before;
        // Applied writes must form a prefix: once one shows its old bytes, the rest must too. A
        // write that shows neither image, or its new bytes after an old one, makes the change
        // Changed.
        if (isNew && !pastApplied) {
            ++out.applied;
            continue;
        }
        if (isOld) {
            pastApplied = true;
            continue;
        }
        out.state = ChangeOnDrive::State::Changed;
        out.changedWrite = i;
        return 0;
    }
    // Present even when only some of the writes landed.
    out.state = out.applied > 0 ? ChangeOnDrive::State::Present : ChangeOnDrive::State::Absent;
    return 0;
}

std::vector<RecordedWrite> AppliedWrites(const RecordedChange& change,
                                         const ChangeOnDrive& onDrive) {
    std::vector<RecordedWrite> applied;
    for (const auto& w : change.writes) {
        if (applied.size() == onDrive.applied) break;
        if (w.ChangesBytes()) applied.push_back(w);
    }
    return applied;
}

std::vector<SectorWrite> UndoWrites(const RecordedChange& change, const ChangeOnDrive& onDrive) {
    std::vector<SectorWrite> writes;
    for (const auto& w : AppliedWrites(change, onDrive)) writes.push_back({w.offset, w.before});
    // Reversed so that, where ranges overlap, the earliest before image is written last.
    return {writes.rbegin(), writes.rend()};
}

}  // namespace mosswick
