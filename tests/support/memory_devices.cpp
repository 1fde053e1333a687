/*
 * Implements Devices in memory for partition-table tests. MemoryDevices holds a sparse store of
 * sectorSize-byte sectors, volume answers by letter, and counters and error fields that tests set
 * and read. InMemoryDrive and InMemoryVolume are handles onto that shared store. The table lives
 * in real sector bytes, written through PlanLayoutWrite and read back with DecodeDriveLayout.
 * Taking a drive lock starts a change: Record saves the bytes each write replaces, and
 * UndoLastChange restores them newest first.
 */
#include "tests/support/memory_devices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disk/mbr_codec.h"

namespace mosswick::testing {

namespace {

bool SameBytes(const MemoryDevices& devices, const SectorBytes& sector) {
    // std::equal is given both ranges, so a difference in size also counts as different.
    const auto now = devices.ReadBytes(sector.offset, sector.bytes.size());
    return std::equal(
        now.begin(), now.end(), sector.bytes.begin(), sector.bytes.end(),
        [](std::uint8_t a, std::byte b) { return a == std::to_integer<std::uint8_t>(b); });
}

}  // namespace

class InMemoryDrive : public Drive {
public:
    explicit InMemoryDrive(MemoryDevices& devices) : devices_(devices) {
        // opens counts every drive ever opened; openDrives counts only those still alive.
        ++devices_.opens;
        ++devices_.openDrives;
    }
    ~InMemoryDrive() override {
        // Dropping a drive releases its lock, which also ends the recording of the change.
        Unlock();
        --devices_.openDrives;
    }

    const std::string& Path() const override { return path_; }

    Status Describe(DriveInfo& out) override {
        if (devices_.describeError != 0) return Status::Error(devices_.describeError);
        out.size = devices_.deviceBytes;
        out.sectorSize = devices_.sectorSize;
        return {};
    }

    Status CheckWholeDisk() override { return Status::Error(devices_.wholeDiskError); }

    Status ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        // Unlike a volume read, a read at or past the end succeeds with done 0.
        if (offset >= devices_.deviceBytes) return {};
        // Only reads that are not table sectors count in dataReads. Example: on 1 MiB, a 512-byte
        // read at 1 MiB minus 100 gives done 100.
        if (!devices_.IsTableSector(offset, buffer.size())) ++devices_.dataReads;
        done = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), devices_.deviceBytes - offset));
        const auto bytes = devices_.ReadBytes(offset, done);
        std::memcpy(buffer.data(), bytes.data(), done);
        return {};
    }

    Status Lock(const std::string&) override {
        // Locking twice through one drive does nothing: the counts and the change stay as they
        // were.
        if (held_) return {};
        if (devices_.lockError != 0) return Status::Error(devices_.lockError);
        held_ = true;
        ++devices_.locks;
        // From here on Record saves pre-write bytes, and the raised locks count marks this as a
        // new change.
        devices_.changeStarted_ = true;
        return {};
    }

    void Unlock() override {
        if (!held_) return;
        held_ = false;
        ++devices_.unlocks;
        devices_.changeStarted_ = false;
    }

    Status Check(const WritePlan& plan) override {
        ++devices_.checks;
        if (devices_.checkError != 0) return Status::Error(devices_.checkError);
        return Stale(plan);
    }

    Status Write(const WritePlan& plan) override {
        // By default failAt lies past the last sector, so nothing fails, and writeError applies
        // only to plans that change the table. Example: writeErrorAfter 1 on a three-sector plan
        // writes sector 0, then fails at sector 1, leaving it unwritten.
        std::size_t failAt = plan.sectors.size();
        if (plan.changesTable) {
            if (Status stale = Stale(plan); stale.Failed()) return stale;
            if (devices_.writeError != 0) failAt = devices_.writeErrorAfter;
        }
        for (std::size_t i = 0; i < plan.sectors.size(); ++i) {
            const PlannedSector& sector = plan.sectors[i];
            if (i == failAt) return Status::Error(devices_.writeError);
            // Checked per sector, so sectors written earlier in the plan stay written.
            if (sector.offset + sector.bytes.size() > devices_.deviceBytes)
                return Status::Error(ENOSPC);
            // Record runs before the bytes change, so it saves what the sector held before.
            devices_.Record(sector.offset, sector.bytes.size());
            devices_.WriteBytes(sector.offset, sector.bytes.data(), sector.bytes.size());
            if (!plan.changesTable) devices_.writesAt.push_back(sector.offset);
        }
        if (plan.changesTable) {
            ++devices_.tableWrites;
            // Re-reads the written table so IsTableSector knows where the new container sectors
            // are.
            devices_.NoteTableSectors(devices_.Layout());
        }
        // Only plans that went through in full are kept.
        devices_.plans.push_back(plan);
        return {};
    }

    Status TellKernel(const PartitionChange&) override {
        const int call = ++devices_.kernelCalls;
        // Example: tellKernelCall 2 with tellKernelStays fails call 2 and every later call;
        // without tellKernelStays, only call 2 fails.
        const bool fails = devices_.tellKernelError != 0 &&
                           (call == devices_.tellKernelCall ||
                            (devices_.tellKernelStays && call > devices_.tellKernelCall));
        return Status::Error(fails ? devices_.tellKernelError : 0);
    }

    Status UndoLastChange(UndoneChange& out) override {
        out = {};
        if (devices_.lastChange_.empty()) return Status::Error(ENOENT);
        out.change = "change";
        const auto& change = devices_.lastChange_;
        // out.sectors lists the recorded offsets newest first, the same order in which they are
        // put back.
        for (auto it = change.rbegin(); it != change.rend(); ++it)
            out.sectors.push_back(it->offset);
        for (auto it = change.rbegin(); it != change.rend(); ++it) {
            // An injected error stops the undo after undoErrorAfter sectors; out.putBack tells how
            // many went back, and the change is kept.
            if (devices_.undoWriteError != 0 && out.putBack == devices_.undoErrorAfter)
                return Status::Error(devices_.undoWriteError);
            devices_.WriteBytes(it->offset, it->before.data(), it->before.size());
            ++out.putBack;
        }
        // Cleared only after a full undo, so a second undo gets ENOENT.
        devices_.lastChange_.clear();
        return {};
    }

private:
    // The table is no longer the one the plan was made from.
    Status Stale(const WritePlan& plan) const {
        // A plan with nothing in readFrom is never stale.
        for (const SectorBytes& sector : plan.readFrom)
            if (!SameBytes(devices_, sector)) return Status::Error(ESTALE);
        return {};
    }

    MemoryDevices& devices_;
    std::string path_ = MemoryDevices::kDrivePath;
    bool held_ = false;
};

class InMemoryVolume : public Volume {
public:
    // Copies the answers at open, so later edits through the reference AddVolume returned reach
    // only volumes opened afterwards.
    InMemoryVolume(MemoryDevices& devices, const MemoryDevices::VolumeAnswers& answers)
        : devices_(devices), answers_(answers) {
        ++devices_.openVolumes;
    }
    ~InMemoryVolume() override { --devices_.openVolumes; }

    Status Length(std::uint64_t& bytes) override {
        if (!answers_.measures) return Status::Error(EIO);
        bytes = answers_.length;
        return {};
    }
    std::optional<VolumeExtent> Extent() override { return answers_.extent; }

    Status ReadAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& done) override {
        done = 0;
        // Reads at or past the volume's length fail with ENXIO; reads that run past the end are
        // cut short there.
        if (offset >= answers_.length) return Status::Error(ENXIO);
        done = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), answers_.length - offset));
        const auto bytes = devices_.ReadBytes(answers_.offset + offset, done);
        std::memcpy(buffer.data(), bytes.data(), done);
        return {};
    }

    Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
        // Compares against length minus offset so that offset plus size cannot overflow. Example:
        // length 4096, offset 4000 and 512 bytes gives 512 > 96, so ENOSPC with nothing written.
        if (offset > answers_.length || data.size() > answers_.length - offset)
            return Status::Error(ENOSPC);
        // Record and writesAt take drive-absolute offsets, the volume's offset included.
        devices_.Record(answers_.offset + offset, data.size());
        devices_.writesAt.push_back(answers_.offset + offset);
        devices_.WriteBytes(answers_.offset + offset, data.data(), data.size());
        return {};
    }

    Status Lock() override { return Status::Error(answers_.lockedElsewhere ? EBUSY : 0); }
    Status Unlock() override { return {}; }

private:
    MemoryDevices& devices_;
    MemoryDevices::VolumeAnswers answers_;
};

MemoryDevices::MemoryDevices(std::uint64_t bytes, std::uint32_t sectorBytes)
    : deviceBytes(bytes), sectorSize(sectorBytes) {}

void MemoryDevices::WriteBytes(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t at = offset + i;
        // Example with 4096-byte sectors: offset 5000 is byte 904 of sector 1. A sector is filled
        // with zeros the first time it is touched.
        auto& sector = sectors_[at / sectorSize];
        if (sector.empty()) sector.assign(sectorSize, 0);
        sector[static_cast<std::size_t>(at % sectorSize)] = p[i];
    }
}

std::vector<std::uint8_t> MemoryDevices::ReadBytes(std::uint64_t offset, std::size_t n) const {
    std::vector<std::uint8_t> out(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t at = offset + i;
        auto it = sectors_.find(at / sectorSize);
        if (it != sectors_.end()) out[i] = it->second[static_cast<std::size_t>(at % sectorSize)];
    }
    return out;
}

namespace {

DiskView ViewOf(const MemoryDevices& devices) {
    DiskView view;
    view.size = devices.deviceBytes;
    view.sectorSize = devices.sectorSize;
    // Captures devices by reference, so the view must not outlive it. A read is all or nothing:
    // ENODATA if any byte falls past the end.
    view.read = [&devices](std::uint64_t offset, std::span<std::byte> buffer) {
        if (offset > devices.deviceBytes || buffer.size() > devices.deviceBytes - offset)
            return ENODATA;
        const auto bytes = devices.ReadBytes(offset, buffer.size());
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        return 0;
    };
    return view;
}

}  // namespace

bool MemoryDevices::SetLayout(const DRIVE_LAYOUT_INFORMATION& record) {
    const DiskView view = ViewOf(*this);
    DecodedLayout current;
    // A drive whose table does not decode is planned against a fixed default layout instead.
    if (DecodeDriveLayout(view, current) != 0) current = DecodedLayout{{4, 0, {}}, {0}};
    DRIVE_LAYOUT_INFORMATION next = record;
    // Marks every entry for rewriting, so the planner writes all of the record's entries.
    for (std::uint32_t i = 0; i < next.PartitionCount && i < kLayoutEntries; ++i)
        next.PartitionEntry[i].RewritePartition = 1;
    std::vector<SectorWrite> writes;
    if (PlanLayoutWrite(view, current, next, writes) != 0) return false;
    // Written straight to the store, with no Record, writesAt, tableWrites or plans entry, so
    // setup leaves no trace in what tests count.
    for (const SectorWrite& write : writes)
        WriteBytes(write.offset, write.bytes.data(), write.bytes.size());
    NoteTableSectors(record);
    return true;
}

void MemoryDevices::Record(std::uint64_t offset, std::size_t n) {
    if (!changeStarted_) return;
    // The first write under a lock starts a new change; a range written
    // again keeps what it held first.
    if (lastChangeOwner_ != locks) {
        lastChange_.clear();
        lastChangeOwner_ = locks;
    }
    for (const RecordedSector& sector : lastChange_)
        if (sector.offset == offset) return;
    lastChange_.push_back({offset, ReadBytes(offset, n)});
}

void MemoryDevices::NoteTableSectors(const DRIVE_LAYOUT_INFORMATION& record) {
    // Sector 0 always counts; each entry that HoldsPartition accepts and whose type
    // IsContainerType accepts adds its starting offset.
    tableSectors_ = {0};
    for (std::uint32_t i = 0; i < record.PartitionCount && i < kLayoutEntries; ++i) {
        const PARTITION_INFORMATION& e = record.PartitionEntry[i];
        if (HoldsPartition(e) && IsContainerType(e.PartitionType))
            tableSectors_.insert(static_cast<std::uint64_t>(e.StartingOffset));
    }
}

DRIVE_LAYOUT_INFORMATION MemoryDevices::Layout() const {
    DecodedLayout decoded;
    // A table that does not decode gives an empty record.
    if (DecodeDriveLayout(ViewOf(*this), decoded) != 0) return {};
    return decoded.record;
}

bool MemoryDevices::IsTableSector(std::uint64_t offset, std::size_t n) const {
    // Only whole-sector reads can be table reads.
    if (n != sectorSize) return false;
    // Where a GPT's headers lie (LBA 1, the last LBA): the table read looks
    // there for one whatever sector 0 holds.
    const bool gptHeader = offset == sectorSize || offset + sectorSize == deviceBytes;
    // Example: with 512-byte sectors on 1 MiB, offsets 512 and 1,048,064 count as table sectors.
    return gptHeader || tableSectors_.count(offset) != 0;
}

MemoryDevices::VolumeAnswers& MemoryDevices::AddVolume(char letter, std::uint64_t offset,
                                                       std::uint64_t length) {
    VolumeAnswers answers;
    answers.offset = offset;
    answers.length = length;
    // The extent names the memory drive and the volume's starting offset on it.
    answers.extent = VolumeExtent{kDrivePath, offset};
    return AddVolume(letter, answers);
}

MemoryDevices::VolumeAnswers& MemoryDevices::AddVolume(char letter, const VolumeAnswers& answers) {
    // Replaces any earlier entry for the letter. The returned reference stays valid while the
    // entry is in the map, so tests can adjust the answers before opening.
    return volumes_[letter] = answers;
}

Status MemoryDevices::OpenDrive(const std::string& path, std::unique_ptr<Drive>& out) {
    // openError fails every open before the path is looked at.
    if (openError != 0) return Status::Error(openError);
    if (path != kDrivePath) return Status::Error(ENOENT);
    out = std::make_unique<InMemoryDrive>(*this);
    return {};
}

std::uint32_t MemoryDevices::LetterMask() {
    std::uint32_t mask = 0;
    for (const auto& [letter, volume] : volumes_) mask |= 1u << (letter - 'A');
    return mask;
}

Status MemoryDevices::OpenVolume(const std::string& path, std::unique_ptr<Volume>& out) {
    if (path.size() != 6 || path.compare(0, 4, "\\\\.\\") != 0 || path[5] != ':')
        return Status::Error(ENOENT);
    const auto it = volumes_.find(path[4]);
    // An entry with opens false behaves like a missing letter; only letters that actually open are
    // added to volumesOpened.
    if (it == volumes_.end() || !it->second.opens) return Status::Error(ENOENT);
    volumesOpened.insert(path[4]);
    out = std::make_unique<InMemoryVolume>(*this, it->second);
    return {};
}

Status MemoryDevices::FreeSpace(const std::string& root, VolumeSpace& out) {
    // Looks up the volume by the first character of a root such as C:\. Only total is filled, and
    // the other fields keep their defaults.
    const auto it = root.size() >= 2 && root[1] == ':' ? volumes_.find(root[0]) : volumes_.end();
    if (it == volumes_.end() || !it->second.total) return Status::Error(ENOENT);
    out = VolumeSpace{};
    out.total = *it->second.total;
    return {};
}

}  // namespace mosswick::testing
