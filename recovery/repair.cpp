/*
 * Builds the repair question from the table's damage flags, and carries out a repair as one fixed
 * sequence: open, lock, describe, read the table, check damage, plan, ask, write, close. Every
 * step hands back its own result when not done, so the first step that stops ends the repair with
 * that result.
 */
#include "recovery/repair.h"

#include "recovery/action_drive.h"
#include "recovery/recovery_texts.h"

namespace mosswick {

Message RepairQuestion(const TableDamage& damage) {
    std::string text;
    if (damage.primary) text += texts::kRepairPrimary;
    if (damage.backup) text += texts::kRepairBackup;
    if (damage.protectiveMbr) text += texts::kRepairProtectiveMbr;
    text += texts::kRepairQuestionTail;
    // The detail is added only when present, after a blank line and in parentheses.
    if (!damage.detail.empty()) text += "\n\n(" + damage.detail + ")";
    Message question = ProgramText(std::move(text));
    question.buttons = MessageButtons::OkCancel;
    return question;
}

ActionResult RepairTable(const DriveRef& target, Asker& asker) {
    ActionDrive opened;
    if (ActionResult open = OpenActionDrive(target, "Unable to open " + target.path, opened);
        !open.Done())
        return open;
    if (ActionResult locked = LockActionDrive(opened, "repair"); !locked.Done()) return locked;
    if (ActionResult described = DescribeActionDrive(opened); !described.Done()) return described;
    if (ActionResult read = ReadActionTable(opened); !read.Done()) return read;

    const TableDamage damage = opened.table->Damage();
    // With no damage nothing is planned or asked.
    if (!damage.Any())
        return ActionResult::Refusal(ReasonCode::NothingToRepair, texts::kNothingToRepair);
    // Planned in full before the question: a repair that cannot be made is
    // said before anything is asked.
    WritePlan plan;
    if (Status planned = opened.table->PlanRepair(opened.View(), plan); planned.Failed())
        return ActionResult::FailureAfterSystemText(ReasonCode::LayoutWrite, kLayoutWriteFailed,
                                                    planned);
    // Any answer but OK cancels before anything is written.
    if (asker.Ask(RepairQuestion(damage)) != MessageAnswer::Ok) return ActionResult::Cancellation();
    if (ActionResult written = WriteTablePlan(*opened.drive, plan); !written.Done()) return written;
    opened.Close();
    return ActionResult::Success({ProgramText(texts::kRepaired)});
}

}  // namespace mosswick
