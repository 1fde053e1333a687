#include "recovery/action_drive.h"

#include <cerrno>

#include "disk/records.h"
#include "recovery/recovery_texts.h"

namespace mosswick {

namespace {

ActionResult TableWriteFailure(const Status& status) {
    // Someone wrote the table without taking the lock since it was read:
    // the plan is void, and nothing was written.
    if (status.code == ESTALE)
        return ActionResult::Refusal(ReasonCode::DriveChanged, texts::kDriveChanged);
    return ActionResult::FailureAfterSystemText(ReasonCode::LayoutWrite, kLayoutWriteFailed,
                                                status);
}

}  // namespace

void ActionDrive::Close() {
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
    drive.writer.emplace(*drive.drive, change);
    return drive.writer->Failure();
}

ActionResult DescribeActionDrive(ActionDrive& drive) {
    if (Status described = drive.drive->Describe(drive.info); described.Failed())
        return ActionResult::Failure(ReasonCode::NoMedia, kNoMediaText, described);
    DriveSizes& sizes = drive.sizes;
    sizes.bytesPerSector = drive.info.sectorSize ? drive.info.sectorSize : 512;
    sizes.geometryBytes = DiskSizeBytes(DiskGeometryFor(drive.info.size, drive.info.sectorSize));
    sizes.deviceBytes = drive.info.size > 0 ? drive.info.size : sizes.geometryBytes;
    return ActionResult::Success();
}

ActionResult ReadActionTable(ActionDrive& drive) {
    Status read = ReadPartitionTable(*drive.drive, drive.table);
    // The actions change dos tables only.
    if (read.Ok() && !AsMbr(*drive.table)) read = Status::Error(EMEDIUMTYPE);
    if (read.Failed())
        return ActionResult::FailureAfterSystemText(ReasonCode::LayoutRead, kLayoutReadFailed,
                                                    read);
    return ActionResult::Success();
}

ActionResult WriteTablePlan(Drive& drive, const WritePlan& plan) {
    if (Status written = drive.Write(plan); written.Failed()) return TableWriteFailure(written);
    if (plan.Empty()) return ActionResult::Success();
    if (Status told = drive.TellKernel(plan.partitions); told.Failed())
        return ActionResult::FailureAfterSystemText(ReasonCode::LayoutWrite, kLayoutWriteFailed,
                                                    told);
    return ActionResult::Success();
}

ActionResult CheckTablePlan(Drive& drive, const WritePlan& plan) {
    if (Status checked = drive.Check(plan); checked.Failed()) return TableWriteFailure(checked);
    return ActionResult::Success();
}

}  // namespace mosswick
