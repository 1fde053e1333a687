// A drive opened for one action: its size, its table read once, and the
// writer's lock for an action that changes the drive. Each step returns
// what it came to; the action decides the order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/action_result.h"
#include "disk/drive.h"
#include "disk/mbr_table.h"
#include "disk/partition_table.h"
#include "recovery/drive_lock.h"
#include "recovery/drive_ref.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore_plan.h"

namespace mosswick {

struct ActionDrive {
    std::unique_ptr<Drive> drive;
    DriveInfo info;
    DriveSizes sizes;
    std::unique_ptr<PartitionTable> table;
    // Declared after `drive`: released before the drive closes.
    std::optional<DriveLock> writer;

    // The table as the dos label decoded it; only for a dos table.
    const MbrTable& Mbr() const { return *AsMbr(*table); }
    DiskView View() { return ViewOf(*drive, info); }
    // Ends the action's use of the drive: the lock, then the drive.
    void Close();
};

// Opens the drive; on failure `cannotOpenText` (the action's "Unable to
// open" text with the path) is the reason, with the system's error.
ActionResult OpenActionDrive(const DriveRef& target, const std::string& cannotOpenText,
                             ActionDrive& out);
// Takes the writer's lock for the change named `change`.
ActionResult LockActionDrive(ActionDrive& drive, const std::string& change);
// Reads the drive's size: "メディア未挿入!!" when it has no media.
ActionResult DescribeActionDrive(ActionDrive& drive);
// Reads the table once: the system's text and "Error in
// IOCTL_DISK_GET_DRIVE_LAYOUT" when it cannot be read.
ActionResult ReadActionTable(ActionDrive& drive);
// A table with damage that a repair mends (a GPT copy, its protective MBR)
// is changed by nothing else: refused, with what is wrong as the system's
// text and then what to do.
ActionResult RefuseDamagedTable(const ActionDrive& drive);

inline constexpr const char* kLayoutReadFailed = "Error in IOCTL_DISK_GET_DRIVE_LAYOUT";
inline constexpr const char* kLayoutWriteFailed = "Error in IOCTL_DISK_SET_DRIVE_LAYOUT";
inline constexpr const char* kNoMediaText = "メディア未挿入!!";

// Writes a table plan and tells the kernel, as one step of an action. A
// failed write: the system's text and "Error in
// IOCTL_DISK_SET_DRIVE_LAYOUT", then what the drive now holds (read back:
// nothing of the plan, all of it, or which sectors), with result.disk
// saying the same; the drive-changed refusal when the table is no longer
// the one the plan was made from (nothing written then). A failed kernel
// step: KernelNotTold, the table written, and what to do.
// `nothingWrittenText` is said when nothing of the plan is on the drive
// (none: the caller says what its earlier writes left).
ActionResult WriteTablePlan(Drive& drive, const WritePlan& plan,
                            const char* nothingWrittenText = texts::kTableNotWritten);

// The sectors of a plan the drive holds as planned and those it does not,
// read back after a write failed. A sector the plan would leave as it was
// counts for neither; one that cannot be read counts as not written.
struct PlanOnDisk {
    std::vector<std::uint64_t> written, notWritten;
    DiskState State() const;
};
PlanOnDisk ReadBackPlan(Drive& drive, const WritePlan& plan);

// "1048576, 2097152": drive offsets as the texts list them.
std::string OffsetList(const std::vector<std::uint64_t>& offsets);

// The kernel step failed after the change was written in full: `text`
// says so and what to do, after the system's text.
ActionResult KernelNotToldFailure(const Status& told, const char* text);
// The same checks, nothing written.
ActionResult CheckTablePlan(Drive& drive, const WritePlan& plan);

}  // namespace mosswick
