#include "recovery/erase.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "common/size_text.h"
#include "disk/boot_records.h"
#include "disk/records.h"
#include "recovery/erase_rule.h"
#include "recovery/recovery_texts.h"

namespace mosswick {
namespace {

constexpr std::uint32_t kSectorBytes = 512;

using FirstSector = std::array<std::uint8_t, kSectorBytes>;

void ClearEntry(PARTITION_INFORMATION& e) {
    std::memset(&e, 0, sizeof e);
    e.RewritePartition = 1;
}

bool AllZero(const FirstSector& sector) {
    return std::all_of(sector.begin(), sector.end(), [](std::uint8_t v) { return v == 0; });
}

// "\\.\X:": a volume path made from a label that starts with a drive letter.
bool NamesADriveLetter(const std::string& volumePath) {
    constexpr std::size_t kPrefix = 4;  // "\\.\"
    return volumePath.size() >= kPrefix + 2 &&
           std::isalpha(static_cast<unsigned char>(volumePath[kPrefix])) &&
           volumePath[kPrefix + 1] == ':';
}

std::span<const std::byte> Bytes(const std::uint8_t* data, std::size_t n) {
    return {reinterpret_cast<const std::byte*>(data), n};
}

// The volume's first sector as it is before the erase, read through the
// drive: it shows a FAT16 volume behind any label, and it is put back if
// the table cannot be written after the wipe.
ActionResult ReadFirstSector(Drive& drive, std::int64_t offset, FirstSector& out) {
    if (offset < 0)
        return ActionResult::FailureAfterSystemText(
            ReasonCode::ReadFailed, "SetFilePointer Failed!!", Status::Error(EINVAL));
    std::size_t got = 0;
    Status read = drive.ReadAt(static_cast<std::uint64_t>(offset),
                               std::as_writable_bytes(std::span(out)), got);
    if (read.Ok() && got != kSectorBytes) read = Status::Error(EIO);
    if (read.Failed())
        return ActionResult::FailureAfterSystemText(ReasonCode::ReadFailed, "ReadFile Failed!!",
                                                    read);
    return ActionResult::Success();
}

// After the wipe the table could not be changed: the partition is still
// listed, so it gets its first sector back. `failed` is what went wrong.
ActionResult PutBackFirstSector(Drive& drive, std::int64_t offset, const FirstSector& saved,
                                bool nothingWiped, ActionResult failed) {
    if (nothingWiped) return failed;
    WritePlan putBack;
    putBack.sectors.push_back(
        {static_cast<std::uint64_t>(offset),
         {Bytes(saved.data(), saved.size()).begin(), Bytes(saved.data(), saved.size()).end()},
         true});
    if (Status written = drive.Write(putBack); written.Failed()) {
        failed.SaySystemText(written);
        failed.Say(texts::kEraseNotRolledBack);
        return failed;
    }
    failed.Say(texts::kEraseRolledBack);
    return failed;
}

int ExtendedContainerSlot(const DRIVE_LAYOUT_INFORMATION& layout) {
    for (int i = 0; i < 4; ++i) {
        const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
        if (HoldsPartition(e) && IsContainerType(e.PartitionType)) return i;
    }
    return -1;
}

// Why entry b cannot be removed, or nothing. Entry b must still be a
// partition, and a logical partition's group is dropped together with
// everything counted after it, which must hold no other partition.
std::optional<ActionResult> EraseRefusal(const DRIVE_LAYOUT_INFORMATION& layout, int b) {
    const int count =
        static_cast<int>(std::min<std::uint32_t>(layout.PartitionCount, kLayoutEntries));
    if (b >= count || !HoldsPartition(layout.PartitionEntry[b]) ||
        IsContainerType(layout.PartitionEntry[b].PartitionType))
        return ActionResult::Refusal(ReasonCode::PartitionStale, texts::kEraseStale);
    if (IsFat16PartitionType(layout.PartitionEntry[b].PartitionType))
        return ActionResult::Refusal(ReasonCode::Fat16, texts::kEraseFat16);
    if (b % 4 != 0 || b == 0) return std::nullopt;
    for (int i = b + 1; i < count; ++i)
        if (!SlotHoldsNothing(layout.PartitionEntry[i]))
            return ActionResult::Refusal(ReasonCode::WouldDropPartitions, texts::kEraseWouldDrop);
    return std::nullopt;
}

// Entry b removed: a logical partition takes its whole group and the entry
// that linked it in with it, the previous link or, for the first logical
// partition, the extended container itself, which is then empty. The
// restore puts the container in slot 3; other tools use any slot.
DRIVE_LAYOUT_INFORMATION ErasedLayout(DRIVE_LAYOUT_INFORMATION layout, int b) {
    ClearEntry(layout.PartitionEntry[b]);
    if (b % 4 == 0 && b != 0) {
        layout.PartitionCount = static_cast<std::uint32_t>(b);
        const int link = b == 4 ? ExtendedContainerSlot(layout) : b - 3;
        if (link >= 0) ClearEntry(layout.PartitionEntry[link]);
    }
    return layout;
}

}  // namespace

int Fat32WriteBootSector(Volume& volume, const std::uint8_t (&sector)[512],
                         std::vector<Message>& report, Status* failed) {
    auto fail = [&](const Status& status, const char* text) {
        report.push_back(SystemTextMessage(status));
        report.push_back(ProgramText(text));
        if (failed) *failed = status;
        return 1;
    };
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kSectorBytes]());
    if (!buffer) return fail(Status::Error(ENOMEM), "Fat32WriteBootSector#LocalAlloc Failed");
    std::memcpy(buffer.get(), sector, kSectorBytes);

    if (Status written = volume.WriteAt(0, Bytes(buffer.get(), kSectorBytes)); written.Failed())
        return fail(written, "Fat32WriteBootSector#WriteFile1 Failed");

    const std::uint16_t backup = ReadRecord<Fat32BootSector>(sector).backupBootSector.get();
    if (backup == 0) return 0;
    if (Status written =
            volume.WriteAt(std::uint64_t{backup} * kSectorBytes, Bytes(buffer.get(), kSectorBytes));
        written.Failed())
        return fail(written, "Fat32WriteBootSector#WriteFile2 Failed");
    return 0;
}

namespace {

// "E: FAT32(開始位置 1.0 MB、大きさ 0.06 GB)": the partition as the map
// names it, where it starts on the drive and its size as the map shows it.
std::string PartitionNamed(const Region& region) {
    std::string name = region.letter.empty() ? texts::kNoLetter + region.fileSystem
                                             : region.letter + " " + region.fileSystem;
    return name + "(開始位置 " + ByteSizeText(region.start) + "、大きさ " +
           HundredthsGbText(region.value) + ")";
}

}  // namespace

Message EraseQuestion(const Region* region) {
    Message question = ProgramText(kEraseQuestion);
    if (region != nullptr && region->IsPartition())
        question.detail =
            texts::kErasedPartition + PartitionNamed(*region) + "\n" + texts::kEraseWhatHappens;
    question.buttons = MessageButtons::OkCancel;
    question.systemModal = true;
    question.cancelIsDefault = true;
    return question;
}

std::string ErasedText(const Region& region) {
    return "パーティション " + PartitionNamed(region) + " を消去しました。" +
           texts::kUndoCanPutBack;
}

ActionResult StartErase(const DriveRef& target, const RegionList& regions, int index, Asker& asker,
                        EraseStart& out) {
    const bool listed = index >= 0 && index < static_cast<int>(regions.size());
    const Region* named = listed ? &regions[static_cast<std::size_t>(index)] : nullptr;
    if (asker.Ask(EraseQuestion(named)) != MessageAnswer::Ok) return ActionResult::Cancellation();

    if (ActionResult opened = OpenActionDrive(target, "Unable to open " + target.path, out.drive);
        !opened.Done())
        return opened;
    if (ActionResult described = DescribeActionDrive(out.drive); !described.Done())
        return described;

    if (index != static_cast<int>(regions.size()) - 2)
        return ActionResult::Refusal(ReasonCode::NotLastPartition, kEraseNotLastText);
    if (index < 0) return ActionResult::Refusal(ReasonCode::NotAPartition, texts::kNotAPartition);
    const Region& region = regions[static_cast<std::size_t>(index)];
    if (!region.IsPartition() || region.slot < 0 || region.slot >= kLayoutEntries)
        return ActionResult::Refusal(ReasonCode::NotAPartition, texts::kNotAPartition);
    out.entry = region.slot;
    out.volumePath = VolumePathFromLabel(region.Label());
    return ActionResult::Success();
}

ActionResult ErasePartition(Devices& devices, ActionDrive& opened, const std::string& volumePath,
                            int b) {
    if (b < 0 || b >= kLayoutEntries)
        return ActionResult::Refusal(ReasonCode::NotAPartition, texts::kNotAPartition);
    Drive& drive = *opened.drive;
    // The one writer of the drive from the table read to the last write;
    // the wipe and the table change are recorded as one change for the undo.
    if (ActionResult locked = LockActionDrive(opened, "erase"); !locked.Done()) return locked;
    // Before anything is written: the table must still hold this entry,
    // removing its group must not take other partitions with it, the volume
    // must not be FAT16, and the new table must be one the drive takes.
    if (ActionResult read = ReadActionTable(opened); !read.Done()) return read;
    const DRIVE_LAYOUT_INFORMATION& layout = opened.Mbr().AsRead();
    if (std::optional<ActionResult> refusal = EraseRefusal(layout, b)) return *refusal;
    const std::int64_t volumeStart = layout.PartitionEntry[b].StartingOffset;
    FirstSector saved{};
    if (ActionResult read = ReadFirstSector(drive, volumeStart, saved); !read.Done()) return read;
    if (IsFat16BootSector(saved.data()))
        return ActionResult::Refusal(ReasonCode::Fat16, texts::kEraseFat16);

    MbrTable erased = opened.Mbr();
    erased.SetRecord(ErasedLayout(layout, b));
    WritePlan plan;
    const Status planned = erased.PlanWrite(opened.View(), plan);
    const auto checkTableWrite = [&]() {
        if (planned.Failed())
            return ActionResult::FailureAfterSystemText(ReasonCode::LayoutWrite, kLayoutWriteFailed,
                                                        planned);
        // Another program wrote the table since it was read, without the
        // lock: refused, and nothing was wiped yet.
        return CheckTablePlan(drive, plan);
    };
    const auto lock = [&](Volume& volume) {
        if (Status locked = volume.Lock(); locked.Failed())
            return ActionResult::FailureAfterSystemText(ReasonCode::VolumeLock,
                                                        "FSCTL_LOCK_VOLUME failed!", locked);
        return ActionResult::Success();
    };

    // A partition whose first sector an interrupted erase already zeroed
    // has no file system and so no letter: there is nothing left to wipe.
    const bool alreadyWiped = !NamesADriveLetter(volumePath) && AllZero(saved);
    if (alreadyWiped) {
        if (ActionResult checked = checkTableWrite(); !checked.Done()) return checked;
    } else {
        std::unique_ptr<Volume> volume;
        if (Status status = devices.OpenVolume(volumePath, volume); status.Failed())
            return ActionResult::FailureAfterSystemText(
                ReasonCode::VolumeOpen, "Error in CreateFile " + volumePath, status);
        // A volume someone uses fails at the lock first. The table write is
        // checked without our own lock, which would count as a use.
        if (ActionResult locked = lock(*volume); !locked.Done()) return locked;
        volume->Unlock();
        if (ActionResult checked = checkTableWrite(); !checked.Done()) return checked;
        if (ActionResult locked = lock(*volume); !locked.Done()) return locked;
        static const std::uint8_t kWipe[512] = {};
        std::vector<Message> report;
        Status failed;
        const int status = Fat32WriteBootSector(*volume, kWipe, report, &failed);
        volume->Unlock();
        if (status != 0) {
            ActionResult result = ActionResult::Failure(
                ReasonCode::WipeFailed,
                "Fat32WriteBootSector() failed with status " + std::to_string(status), failed);
            report.insert(report.end(), result.report.begin(), result.report.end());
            result.report = std::move(report);
            return result;
        }
    }

    if (ActionResult written = WriteTablePlan(drive, plan); !written.Done())
        return PutBackFirstSector(drive, volumeStart, saved, alreadyWiped, written);
    return ActionResult::Success();
}

}  // namespace mosswick
