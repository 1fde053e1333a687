// The repair of a damaged partition table: a GPT whose primary or backup
// copy fails its checks is rebuilt from the other, and a protective MBR is
// written where it is gone, after a question. Journaled and undone like
// every change.
#pragma once

#include "common/action_result.h"
#include "common/messages.h"
#include "disk/partition_table.h"
#include "recovery/drive_ref.h"

namespace mosswick {

// The question before the repair (OK/Cancel, exclamation): what is
// damaged, what is rebuilt from what, and the damage in words.
Message RepairQuestion(const TableDamage& damage);

// Opens the drive, takes its writer's lock ("repair"), reads its table and
// plans the repair; refused with "nothing to repair" when the table has no
// damage a repair mends; asks through `asker`; then writes the plan and
// tells the kernel. Done with "パーティションテーブルを修復しました".
ActionResult RepairTable(const DriveRef& target, Asker& asker);

}  // namespace mosswick
