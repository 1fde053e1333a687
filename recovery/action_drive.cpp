/*
 * Runs the steps of an action on a drive: opening, locking, describing, reading the table,
 * refusing a damaged one, and checking and writing a plan. Each step turns a Status into an
 * ActionResult. ActionDrive holds the drive, the writer built on it and the table read from it.
 * When a write fails, ReadBackPlan reads each changed sector back to tell whether the drive is
 * unchanged, written or partly written.
 */
#include "recovery/action_drive.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "disk/records.h"
#include "recovery/recovery_texts.h"

namespace mosswick {

namespace {

ActionResult TableCheckFailure(const Status& status) {
    // Someone wrote the table without taking the lock since it was read:
    // the plan is void, and nothing was written.
    if (status.code == ESTALE)
        return ActionResult::Refusal(ReasonCode::DriveChanged, texts::kDriveChanged);
    // Any other error is a layout-write failure that carries the system's text.
    return ActionResult::FailureAfterSystemText(ReasonCode::LayoutWrite, kLayoutWriteFailed,
                                                status);
}

// After a write of the plan failed: the error, then what the drive holds.
ActionResult TableWriteFailure(Drive& drive, const WritePlan& plan, const Status& status,
                               const char* nothingWrittenText) {
    ActionResult result = TableCheckFailure(status);
    // A stale plan wrote nothing, so the drive is not read back.
    if (status.code == ESTALE) return result;
    const PlanOnDisk onDisk = ReadBackPlan(drive, plan);
    result.disk = onDisk.State();
    switch (result.disk) {
        case DiskState::Unchanged:
            // A null text adds nothing to an unchanged drive's result.
            if (nothingWrittenText) result.Say(nothingWrittenText);
            break;
        // Every changed sector is on disk even though the write reported failure.
        case DiskState::Written: result.Say(texts::kTableWrittenKernelOld); break;
        case DiskState::PartlyWritten:
            result.Say(texts::kTablePartlyWritten);
            result.Say(texts::kSectorsWritten + OffsetList(onDisk.written));
            result.Say(texts::kSectorsNotWritten + OffsetList(onDisk.notWritten));
            break;
    }
    return result;
}

// The bytes the drive holds at `offset`, or nothing when they cannot be read.
std::optional<std::vector<std::byte>> ReadSector(Drive& drive, std::uint64_t offset,
                                                 std::size_t size) {
    std::vector<std::byte> bytes(size);
    std::size_t done = 0;
    // A short read counts the same as a failed one.
    if (drive.ReadAt(offset, bytes, done).Failed() || done != size) return std::nullopt;
    return bytes;
}

// The plan leaves this sector as the table read it.
bool LeavesAsItWas(const WritePlan& plan, const PlannedSector& sector) {
    for (const SectorBytes& read : plan.readFrom)
        if (read.offset == sector.offset) return read.bytes == sector.bytes;
    return false;
}

}  // namespace

void ActionDrive::Close() {
    // The writer and the table go before the drive the writer was built on.
    writer.reset();
    table.reset();
    drive.reset();
}

ActionResult OpenActionDrive(const DriveRef& target, const std::string& cannotOpenText,
                             ActionDrive& out) {
    if (Status opened = target.devices.OpenDrive(target.path, out.drive); opened.Failed())
        return ActionResult::Failure(ReasonCode::CannotOpen, cannotOpenText, opened);
    return ActionResult::Success();
}

ActionResult LockActionDrive(ActionDrive& drive, const std::string& change) {
    // The writer is built on the open drive with the change text, and its Failure() becomes this
    // step's result.
    drive.writer.emplace(*drive.drive, change);
    return drive.writer->Failure();
}

ActionResult DescribeActionDrive(ActionDrive& drive) {
    if (Status described = drive.drive->Describe(drive.info); described.Failed())
        return ActionResult::Failure(ReasonCode::NoMedia, kNoMediaText, described);
    DriveSizes& sizes = drive.sizes;
    // A reported sector size of 0 falls back to 512 bytes.
    sizes.bytesPerSector = drive.info.sectorSize ? drive.info.sectorSize : 512;
    sizes.geometryBytes = DiskSizeBytes(DiskGeometryFor(drive.info.size, drive.info.sectorSize));
    // A reported size of 0 falls back to the size derived from the geometry.
    sizes.deviceBytes = drive.info.size > 0 ? drive.info.size : sizes.geometryBytes;
    return ActionResult::Success();
}

ActionResult ReadActionTable(ActionDrive& drive) {
    const Status read = ReadPartitionTable(*drive.drive, drive.table);
    if (read.Failed())
        return ActionResult::FailureAfterSystemText(ReasonCode::LayoutRead, kLayoutReadFailed,
                                                    read);
    return ActionResult::Success();
}

ActionResult RefuseDamagedTable(const ActionDrive& drive) {
    const TableDamage damage = drive.table->Damage();
    if (!damage.Any()) return ActionResult::Success();
    ActionResult refusal = ActionResult::FailureAfterSystemText(
        ReasonCode::TableDamaged, texts::kTableDamaged, Status::Error(EUCLEAN, damage.detail));
    refusal.outcome = Outcome::Refused;
    return refusal;
}

ActionResult WriteTablePlan(Drive& drive, const WritePlan& plan, const char* nothingWrittenText) {
    if (Status written = drive.Write(plan); written.Failed())
        return TableWriteFailure(drive, plan, written, nothingWrittenText);
    // An empty plan does not tell the kernel anything.
    if (plan.Empty()) return ActionResult::Success();
    if (Status told = drive.TellKernel(plan.partitions); told.Failed())
        return KernelNotToldFailure(told, texts::kTableWrittenKernelOld);
    return ActionResult::Success();
}

ActionResult CheckTablePlan(Drive& drive, const WritePlan& plan) {
    if (Status checked = drive.Check(plan); checked.Failed()) return TableCheckFailure(checked);
    return ActionResult::Success();
}

DiskState PlanOnDisk::State() const {
    // Nothing written means Unchanged; with two changed sectors of which one matches, the state is
    // PartlyWritten.
    if (written.empty()) return DiskState::Unchanged;
    return notWritten.empty() ? DiskState::Written : DiskState::PartlyWritten;
}

PlanOnDisk ReadBackPlan(Drive& drive, const WritePlan& plan) {
    PlanOnDisk onDisk;
    for (const PlannedSector& sector : plan.sectors) {
        if (LeavesAsItWas(plan, sector)) continue;
        // A sector that cannot be read back compares unequal and is listed as not written.
        const auto now = ReadSector(drive, sector.offset, sector.bytes.size());
        (now == sector.bytes ? onDisk.written : onDisk.notWritten).push_back(sector.offset);
    }
    return onDisk;
}

std::string OffsetList(const std::vector<std::uint64_t>& offsets) {
    std::string list;
    for (const std::uint64_t offset : offsets)
        list += (list.empty() ? "" : ", ") + std::to_string(offset);
    return list;
}

ActionResult KernelNotToldFailure(const Status& told, const char* text) {
    ActionResult result =
        ActionResult::FailureAfterSystemText(ReasonCode::KernelNotTold, text, told);
    // The failure lies only in telling the kernel, so the drive still counts as written.
    result.disk = DiskState::Written;
    return result;
}

}  // namespace mosswick
