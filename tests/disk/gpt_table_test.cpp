// The gpt label driver on images made with sgdisk and sfdisk: both copies
// and their CRCs read, the damage a repair mends told apart from tables
// that are refused, the order of a change's writes, and the repair itself,
// at 512- and 4096-byte sectors. sgdisk -v and sfdisk judge the results.
#include "disk/gpt_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "disk/gpt_types.h"
#include "disk/partition_names.h"
#include "tests/support/disk_test_util.h"

namespace mosswick {
namespace {

using testing::Quote;
using testing::RunShell;
using testing::TempDir;

constexpr std::uint64_t MiB = 1 << 20;

// An image file as the codecs read it, with the plans they make applied
// and the table's records changed in place for the damage cases.
class ImageDisk {
public:
    ImageDisk(std::string path, std::uint32_t sectorSize)
        : path_(std::move(path)), sectorSize_(sectorSize) {}

    DiskView View() const {
        DiskView view;
        view.size = static_cast<std::uint64_t>(std::filesystem::file_size(path_));
        view.sectorSize = sectorSize_;
        view.read = [this](std::uint64_t offset, std::span<std::byte> out) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return errno;
            const ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
            ::close(fd);
            return n == static_cast<ssize_t>(out.size()) ? 0 : EIO;
        };
        return view;
    }
    std::uint64_t Sectors() const { return View().size / sectorSize_; }

    Status Decode(std::unique_ptr<GptTable>& table) const {
        return GptTable::Decode(View(), table);
    }

    void Apply(const WritePlan& plan, std::size_t count = SIZE_MAX) const {
        for (std::size_t i = 0; i < plan.sectors.size() && i < count; ++i)
            testing::WriteBytes(path_, plan.sectors[i].offset, plan.sectors[i].bytes.data(),
                                plan.sectors[i].bytes.size());
    }

    std::vector<std::byte> Sector(std::uint64_t lba) const {
        std::vector<std::byte> bytes(sectorSize_);
        EXPECT_EQ(View().read(lba * sectorSize_, bytes), 0);
        return bytes;
    }
    void PutSector(std::uint64_t lba, const std::vector<std::byte>& bytes) const {
        testing::WriteBytes(path_, lba * sectorSize_, bytes.data(), bytes.size());
    }
    void Zero(std::uint64_t lba, std::uint64_t count) const {
        for (std::uint64_t i = 0; i < count; ++i)
            PutSector(lba + i, std::vector<std::byte>(sectorSize_));
    }
    void FlipByte(std::uint64_t lba, std::size_t at) const {
        std::vector<std::byte> bytes = Sector(lba);
        bytes[at] ^= std::byte{0xFF};
        PutSector(lba, bytes);
    }

    // The header at `lba` changed by `change`, its header CRC made anew.
    void ChangeHeader(std::uint64_t lba, const std::function<void(GptHeader&)>& change) const {
        std::vector<std::byte> sector = Sector(lba);
        GptHeader h = ReadRecord<GptHeader>(sector);
        change(h);
        h.headerCrc32.set(0);
        WriteRecord(sector, h);
        h.headerCrc32.set(GptCrc32(std::span(sector).first(h.headerSize.get())));
        WriteRecord(sector, h);
        PutSector(lba, sector);
    }

    // Entry `slot` of the copy whose header lies at `lba` changed by
    // `change`, with both CRCs made anew: a table that passes its checks.
    void ChangeEntry(std::uint64_t lba, int slot, const std::function<void(GptEntry&)>& change) {
        const GptHeader h = ReadRecord<GptHeader>(Sector(lba));
        const std::uint64_t arrayBytes =
            std::uint64_t{h.numberOfPartitionEntries.get()} * h.sizeOfPartitionEntry.get();
        std::vector<std::byte> array(arrayBytes);
        ASSERT_EQ(View().read(h.partitionEntryLba.get() * sectorSize_, array), 0);
        GptEntry e = ReadRecord<GptEntry>(array, slot * h.sizeOfPartitionEntry.get());
        change(e);
        WriteRecord(array, e, slot * h.sizeOfPartitionEntry.get());
        testing::WriteBytes(path_, h.partitionEntryLba.get() * sectorSize_, array.data(),
                            array.size());
        const std::uint32_t crc = GptCrc32(array);
        ChangeHeader(lba, [crc](GptHeader& header) { header.partitionEntryArrayCrc32.set(crc); });
    }

private:
    std::string path_;
    std::uint32_t sectorSize_;
};

// The 512-byte sectors in which two images of the same size differ.
std::set<std::uint64_t> DifferingSectors(const std::string& a, const std::string& b) {
    std::set<std::uint64_t> differing;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> sa(512), sb(512);
    for (std::uint64_t s = 0; fa.read(sa.data(), 512) && fb.read(sb.data(), 512); ++s)
        if (sa != sb) differing.insert(s);
    return differing;
}

// `command` run with $D the image attached as a loop device of 4096-byte
// logical sectors (sfdisk reads a file in 512-byte ones only), detached
// again on every path.
testing::CommandResult OnFourKiBLoop(const std::string& image, const std::string& command) {
    return RunShell("D=$(losetup -f --show -b 4096 " + Quote(image) + ") || exit 99; ( " + command +
                    " ); rc=$?; losetup -d \"$D\"; exit $rc");
}

std::vector<testing::SfdiskGptEntry> SfdiskEntries(const std::string& image,
                                                   std::uint32_t sectorSize = 512) {
    if (sectorSize == 512) return testing::SfdiskGptRead(image);
    return testing::ParseSfdiskGpt(OnFourKiBLoop(image, "sfdisk --json \"$D\"").out);
}

class GptLabel : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testing::MissingTools({"sgdisk", "sfdisk", "truncate"});
        if (!missing.empty()) GTEST_SKIP() << "needs these tools: " << missing;
        ASSERT_FALSE(dir_.Path().empty());
    }

    // 16 MiB: an EFI system partition named "EFI system", a Linux one
    // named in Japanese with the legacy-boot attribute (bit 2), a gap of
    // 2 MiB, and basic data up to 1 MiB before the disk's end.
    std::string Sgdisk(const std::string& name = "disk.img") {
        const std::string image = dir_.File(name);
        const testing::CommandResult r = RunShell(
            "truncate -s 16M " + Quote(image) +
            " && sgdisk -U 11111111-2222-3333-4444-555555555555 " +
            "-n1:2048:+2M -t1:ef00 -c1:'EFI system' -n2:0:+3M -t2:8300 -c2:'ルート' -A2:set:2 " +
            "-n3:+2M:-1M -t3:0700 " + Quote(image));
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        return image;
    }

    TempDir dir_;
};

TEST_F(GptLabel, ReadsBothCopiesAndEveryFieldAsSgdiskWroteThem) {
    const std::string image = Sgdisk();
    const ImageDisk disk(image, 512);
    ASSERT_TRUE(GptTable::Claims(disk.View()));
    std::unique_ptr<GptTable> table;
    ASSERT_TRUE(disk.Decode(table).Ok());

    EXPECT_EQ(table->Kind(), Label::Gpt);
    EXPECT_TRUE(table->Primary().valid);
    EXPECT_TRUE(table->Backup().valid);
    EXPECT_EQ(table->Backup().headerLba, disk.Sectors() - 1);
    EXPECT_FALSE(table->ReadFromBackup());
    EXPECT_FALSE(table->Damage().Any()) << table->Damage().detail;
    EXPECT_EQ(GuidText(GuidAt(table->Header().diskGuid)), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(table->UsableStart(), 34u * 512);
    EXPECT_EQ(table->UsableEnd(), (disk.Sectors() - 33) * 512);

    const std::vector<TableEntry> entries = table->Entries();
    const std::vector<testing::SfdiskGptEntry> sfdisk = SfdiskEntries(image);
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_EQ(sfdisk.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        EXPECT_EQ(entries[i].number, sfdisk[i].number);
        EXPECT_EQ(entries[i].slot, sfdisk[i].number - 1);
        EXPECT_EQ(entries[i].start, sfdisk[i].start * 512);
        EXPECT_EQ(entries[i].length, sfdisk[i].size * 512);
        EXPECT_EQ(GuidText(entries[i].typeGuid), sfdisk[i].type);
        EXPECT_EQ(GuidText(entries[i].uniqueGuid), sfdisk[i].uuid);
        EXPECT_EQ(entries[i].name, sfdisk[i].name);
    }
    EXPECT_EQ(entries[0].name, "EFI system");
    EXPECT_EQ(entries[1].name, "ルート");
    EXPECT_EQ(entries[1].attributes, 4u);
    EXPECT_EQ(GptTypeName(entries[0].typeGuid), "EFI system partition");
    EXPECT_EQ(GptTypeName(entries[1].typeGuid), "Linux file system");
    EXPECT_EQ(GptTypeName(entries[2].typeGuid), "Basic data");

    // The kernel numbers them by slot; the sectors read are the protective
    // MBR, each header and each array, with the bytes they held.
    const std::vector<NumberedPartition> parts = table->Partitions();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2].number, 3);
    std::set<std::uint64_t> read;
    for (const SectorBytes& s : table->SectorsRead()) {
        read.insert(s.offset / 512);
        std::vector<std::byte> now(s.bytes.size());
        ASSERT_EQ(disk.View().read(s.offset, now), 0);
        EXPECT_EQ(now, s.bytes) << "at sector " << s.offset / 512;
    }
    EXPECT_EQ(read, (std::set<std::uint64_t>{0, 1, 2, disk.Sectors() - 33, disk.Sectors() - 1}));

    // A dos disk is the dos driver's.
    const std::string dos = testing::MakeImage(dir_, "dos.img", 16 * MiB, "label: dos\n,1M,7\n");
    EXPECT_FALSE(GptTable::Claims(ImageDisk(dos, 512).View()));
}

// What is wrong with one copy is damage a repair mends, and the table is
// read from the other; what leaves no copy to trust, or lets the copies
// tell different disks, or could put a write on data, is refused.
struct DamageCase {
    const char* name;
    std::function<void(ImageDisk&, const std::string& image)> damage;
    int code;          // 0: decoded
    const char* says;  // a refusal's reason, in part
    bool primary = false, backup = false, protectiveMbr = false;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

void Sh(const std::string& command) {
    const testing::CommandResult r = RunShell(command);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
}

const DamageCase kDamageCases[] = {
    {"primary_header_crc", [](ImageDisk& d, auto&) { d.FlipByte(1, 60); }, 0, "", true},
    {"primary_array_crc", [](ImageDisk& d, auto&) { d.FlipByte(2, 200); }, 0, "", true},
    {"first_34_sectors_zeroed", [](ImageDisk& d, auto&) { d.Zero(0, 34); }, 0, "", true, false,
     true},
    {"backup_header_zeroed", [](ImageDisk& d, auto&) { d.Zero(d.Sectors() - 1, 1); }, 0, "", false,
     true},
    {"backup_array_crc", [](ImageDisk& d, auto&) { d.FlipByte(d.Sectors() - 33, 7); }, 0, "", false,
     true},
    {"backup_entries_differ",
     [](ImageDisk& d, auto&) {
         d.ChangeEntry(d.Sectors() - 1, 0, [](GptEntry& e) { e.attributes.set(1); });
     },
     0, "", false, true},
    {"protective_mbr_zeroed", [](ImageDisk& d, auto&) { d.Zero(0, 1); }, 0, "", false, false, true},
    {"hybrid_mbr", [](ImageDisk&, auto& image) { Sh("sgdisk -h 2 " + Quote(image)); }, EMEDIUMTYPE,
     "hybrid MBR"},
    {"both_copies_bad_crc",
     [](ImageDisk& d, auto&) {
         d.FlipByte(1, 60);
         d.FlipByte(d.Sectors() - 1, 60);
     },
     EUCLEAN, "both copies"},
    {"protective_mbr_without_gpt",
     [](ImageDisk& d, auto&) {
         d.Zero(1, 33);
         d.Zero(d.Sectors() - 33, 33);
     },
     EUCLEAN, "neither LBA 1 nor"},
    {"headers_name_different_disks",
     [](ImageDisk& d, auto&) {
         d.ChangeHeader(d.Sectors() - 1, [](GptHeader& h) { h.diskGuid[0] ^= 1; });
     },
     EUCLEAN, "different disk GUIDs"},
    {"headers_give_different_usable_ranges",
     [](ImageDisk& d, auto&) {
         d.ChangeHeader(1, [](GptHeader& h) { h.lastUsableLba.set(h.lastUsableLba.get() - 8); });
     },
     EUCLEAN, "different usable ranges"},
    {"entries_overlap",
     [](ImageDisk& d, auto&) {
         for (const std::uint64_t lba : {std::uint64_t{1}, d.Sectors() - 1})
             d.ChangeEntry(lba, 1, [](GptEntry& e) { e.startingLba.set(4000); });
     },
     EUCLEAN, "entries 1 and 2 overlap"},
    {"array_overlaps_usable_range",
     [](ImageDisk& d, auto&) {
         // The array moved to LBA 40 (copied there, so its CRC holds).
         for (std::uint64_t i = 0; i < 32; ++i) d.PutSector(40 + i, d.Sector(2 + i));
         d.ChangeHeader(1, [](GptHeader& h) { h.partitionEntryLba.set(40); });
     },
     EUCLEAN, "overlaps the usable range"},
    {"entry_past_usable_range",
     [](ImageDisk& d, auto&) {
         const std::uint64_t past = d.Sectors() - 2;
         for (const std::uint64_t lba : {std::uint64_t{1}, d.Sectors() - 1})
             d.ChangeEntry(lba, 2, [past](GptEntry& e) { e.endingLba.set(past); });
     },
     EUCLEAN, "outside the usable range"},
};

class GptDamage : public GptLabel, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(GptDamage, IsMendedFromTheGoodCopyOrRefusedWithAReason) {
    const DamageCase& c = GetParam();
    const std::string image = Sgdisk();
    ImageDisk disk(image, 512);
    std::unique_ptr<GptTable> intact;
    ASSERT_TRUE(disk.Decode(intact).Ok());
    c.damage(disk, image);

    ASSERT_TRUE(GptTable::Claims(disk.View()));
    std::unique_ptr<GptTable> table;
    const Status read = disk.Decode(table);
    EXPECT_EQ(read.code, c.code) << read.detail;
    if (c.code != 0) {
        EXPECT_FALSE(table);
        EXPECT_NE(read.detail.find(c.says), std::string::npos) << read.detail;
        EXPECT_NE(read.detail.find("nothing was changed"), std::string::npos) << read.detail;
        return;
    }
    ASSERT_TRUE(table);
    const TableDamage damage = table->Damage();
    EXPECT_EQ(damage.primary, c.primary) << damage.detail;
    EXPECT_EQ(damage.backup, c.backup) << damage.detail;
    EXPECT_EQ(damage.protectiveMbr, c.protectiveMbr) << damage.detail;
    EXPECT_FALSE(damage.detail.empty());
    EXPECT_EQ(table->ReadFromBackup(), c.primary);
    // The partitions of the good copy; none for the kernel without the
    // protective MBR.
    ASSERT_EQ(table->Entries().size(), 3u);
    EXPECT_EQ(table->Entries()[2].start, intact->Entries()[2].start);
    EXPECT_EQ(table->Partitions().empty(), c.protectiveMbr);
    // Nothing but the repair changes it.
    WritePlan plan;
    EXPECT_EQ(table->PlanWrite(disk.View(), plan).code, EINVAL);
    EXPECT_TRUE(plan.sectors.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GptDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The repair writes the damaged copy from the good one and, where it is
// gone, the protective MBR; afterwards sgdisk finds nothing wrong, the
// table reads as before, and no sector outside the rebuilt parts changed.
struct RepairCase {
    const char* name;
    std::function<void(ImageDisk&)> damage;
    std::function<bool(std::uint64_t lba, std::uint64_t sectors)> mayChange;
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class GptRepair : public GptLabel, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(GptRepair, RebuildsTheDamagedPartsOnlyAndSgdiskFindsNoProblem) {
    const RepairCase& c = GetParam();
    const std::string image = Sgdisk();
    Sh("cp --sparse=always " + Quote(image) + " " + Quote(dir_.File("intact.img")));
    ImageDisk disk(image, 512);
    c.damage(disk);
    Sh("cp --sparse=always " + Quote(image) + " " + Quote(dir_.File("damaged.img")));
    std::unique_ptr<GptTable> table;
    ASSERT_TRUE(disk.Decode(table).Ok());
    ASSERT_TRUE(table->Damage().Any());

    WritePlan plan;
    ASSERT_TRUE(table->PlanRepair(disk.View(), plan).Ok());
    ASSERT_FALSE(plan.sectors.empty());
    EXPECT_TRUE(plan.sectors.back().flushAfter);
    EXPECT_EQ(plan.readFrom, table->SectorsRead());
    disk.Apply(plan);

    EXPECT_EQ(testing::SgdiskProblems(image), "");
    std::unique_ptr<GptTable> repaired;
    ASSERT_TRUE(disk.Decode(repaired).Ok());
    EXPECT_FALSE(repaired->Damage().Any()) << repaired->Damage().detail;
    ASSERT_EQ(repaired->Entries().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(repaired->Entries()[i].uniqueGuid, table->Entries()[i].uniqueGuid);
    EXPECT_EQ(repaired->Partitions().size(), 3u);
    for (const std::uint64_t s : DifferingSectors(dir_.File("damaged.img"), image))
        EXPECT_TRUE(c.mayChange(s, disk.Sectors())) << "sector " << s << " changed";
    // The rebuilt copy is the one sgdisk wrote, byte for byte.
    for (const std::uint64_t s : DifferingSectors(dir_.File("intact.img"), image))
        EXPECT_EQ(s, 0u) << "sector " << s << " differs from the table sgdisk wrote";
}

const RepairCase kRepairCases[] = {
    {"first_34_sectors_zeroed", [](ImageDisk& d) { d.Zero(0, 34); },
     [](std::uint64_t s, std::uint64_t) { return s < 34; }},
    {"primary_header_bad_crc", [](ImageDisk& d) { d.FlipByte(1, 60); },
     [](std::uint64_t s, std::uint64_t) { return s >= 1 && s < 34; }},
    {"backup_zeroed", [](ImageDisk& d) { d.Zero(d.Sectors() - 33, 33); },
     [](std::uint64_t s, std::uint64_t n) { return s >= n - 33; }},
    {"backup_entries_differ",
     [](ImageDisk& d) {
         d.ChangeEntry(d.Sectors() - 1, 0, [](GptEntry& e) { e.attributes.set(1); });
     },
     [](std::uint64_t s, std::uint64_t n) { return s >= n - 33; }},
    {"protective_mbr_zeroed", [](ImageDisk& d) { d.Zero(0, 1); },
     [](std::uint64_t s, std::uint64_t) { return s == 0; }},
};

INSTANTIATE_TEST_SUITE_P(Cases, GptRepair, ::testing::ValuesIn(kRepairCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(GptLabel, NothingToRepairPlansNothing) {
    const ImageDisk disk(Sgdisk(), 512);
    std::unique_ptr<GptTable> table;
    ASSERT_TRUE(disk.Decode(table).Ok());
    WritePlan plan;
    EXPECT_TRUE(table->PlanRepair(disk.View(), plan).Ok());
    EXPECT_TRUE(plan.Empty());
}

// A new entry in the lowest free slot: the backup's changed array sector
// and header, then the primary's, each flushed. Stopped after any of them, the disk reads as the
// old table from a valid primary or as the new one from the backup.
TEST_F(GptLabel, WritesTheBackupFirstAndReadsOldOrNewAfterEveryWrite) {
    const std::string image = Sgdisk();
    Sh("sgdisk -d2 " + Quote(image) + " >/dev/null");
    Sh("cp --sparse=always " + Quote(image) + " " + Quote(dir_.File("before.img")));
    const ImageDisk disk(image, 512);
    std::unique_ptr<GptTable> table;
    ASSERT_TRUE(disk.Decode(table).Ok());
    ASSERT_EQ(table->LowestFreeSlot(), 1);

    GptTable next = *table;
    GptEntry entry{};
    ASSERT_TRUE(GuidFromText("0FC63DAF-8483-4772-8E79-3D69D8477DE4"));
    PutGuid(entry.partitionTypeGuid, *GuidFromText("0FC63DAF-8483-4772-8E79-3D69D8477DE4"));
    PutGuid(entry.uniquePartitionGuid, *GuidFromText("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    entry.startingLba.set(6144);
    entry.endingLba.set(6144 + 2048 - 1);
    PutGptName(entry.partitionName, "home");
    next.SetEntry(1, entry);
    WritePlan plan;
    ASSERT_TRUE(next.PlanWrite(disk.View(), plan).Ok());

    const std::uint64_t n = disk.Sectors();
    std::vector<std::uint64_t> order;
    std::vector<bool> flushes;
    for (const PlannedSector& s : plan.sectors) {
        order.push_back(s.offset / 512);
        flushes.push_back(s.flushAfter);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{n - 33, n - 1, 2, 1}));
    EXPECT_EQ(flushes, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(plan.partitions.before.size(), 2u);
    EXPECT_EQ(plan.partitions.after.size(), 3u);

    for (std::size_t k = 0; k <= plan.sectors.size(); ++k) {
        SCOPED_TRACE("after " + std::to_string(k) + " writes");
        Sh("cp " + Quote(dir_.File("before.img")) + " " + Quote(image));
        disk.Apply(plan, k);
        std::unique_ptr<GptTable> read;
        ASSERT_TRUE(disk.Decode(read).Ok());
        const bool isNew = read->Entries().size() == 3;
        EXPECT_EQ(isNew, read->ReadFromBackup() || k == plan.sectors.size());
        EXPECT_EQ(SfdiskEntries(image).size(), read->Entries().size());
    }
    EXPECT_EQ(testing::SgdiskProblems(image), "");
    const std::vector<testing::SfdiskGptEntry> sfdisk = SfdiskEntries(image);
    ASSERT_EQ(sfdisk.size(), 3u);
    EXPECT_EQ(sfdisk[1].number, 2);
    EXPECT_EQ(sfdisk[1].start, 6144u);
    EXPECT_EQ(sfdisk[1].name, "home");
    EXPECT_EQ(sfdisk[1].uuid, "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    for (const std::uint64_t s : DifferingSectors(dir_.File("before.img"), image))
        EXPECT_TRUE(s == 1 || s == 2 || s == n - 33 || s == n - 1) << "sector " << s;
}

// 4096-byte logical sectors: sfdisk's table read in 4096-byte LBAs, a
// change and a repair made in them.
TEST_F(GptLabel, ReadsChangesAndRepairsAtFourKiBSectors) {
    // In a folder the loop tests' clean-up knows (tests/platform), so a
    // device left by a killed run is detached.
    const TempDir loopDir({}, "mosswick-block-");
    const std::string image = loopDir.File("4k.img");
    Sh("truncate -s 32M " + Quote(image));
    const testing::CommandResult made = OnFourKiBLoop(
        image,
        "printf 'label: gpt\\nstart=256, size=512, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
        "\\nstart=1024, size=1024, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n' | "
        "sfdisk -q \"$D\"");
    if (made.exitCode == 99) GTEST_SKIP() << "no loop device here: " << made.err;
    ASSERT_EQ(made.exitCode, 0) << made.Describe();
    ImageDisk disk(image, 4096);
    std::unique_ptr<GptTable> table;
    ASSERT_TRUE(disk.Decode(table).Ok());
    EXPECT_FALSE(table->Damage().Any()) << table->Damage().detail;
    EXPECT_EQ(table->SectorSize(), 4096u);
    ASSERT_EQ(table->Entries().size(), 2u);
    EXPECT_EQ(table->Entries()[1].start, 1024u * 4096);
    EXPECT_EQ(table->Entries()[1].length, 1024u * 4096);
    // Read as 512-byte sectors it is no table this driver trusts.
    std::unique_ptr<GptTable> wrong;
    EXPECT_TRUE(GptTable::Decode(ImageDisk(image, 512).View(), wrong).Failed());

    GptTable next = *table;
    next.ClearEntry(1);
    WritePlan plan;
    ASSERT_TRUE(next.PlanWrite(disk.View(), plan).Ok());
    for (const PlannedSector& s : plan.sectors) EXPECT_EQ(s.bytes.size(), 4096u);
    disk.Apply(plan);
    EXPECT_EQ(SfdiskEntries(image, 4096).size(), 1u);
    EXPECT_EQ(OnFourKiBLoop(image, "sfdisk --verify \"$D\"").exitCode, 0);

    disk.Zero(0, 6);  // the protective MBR, the primary header and array
    ASSERT_TRUE(disk.Decode(table).Ok());
    EXPECT_TRUE(table->Damage().primary && table->Damage().protectiveMbr);
    ASSERT_TRUE(table->PlanRepair(disk.View(), plan).Ok());
    disk.Apply(plan);
    ASSERT_TRUE(disk.Decode(table).Ok());
    EXPECT_FALSE(table->Damage().Any()) << table->Damage().detail;
    const testing::CommandResult verify = OnFourKiBLoop(image, "sfdisk --verify \"$D\"");
    EXPECT_EQ(verify.exitCode, 0) << verify.Describe();
    EXPECT_EQ(SfdiskEntries(image, 4096).size(), 1u);
}

// The words of an entry: GUID text both ways, names in UTF-16 with
// surrogate pairs, and what does not fit or is no UTF-16.
TEST(GptWords, GuidsAndNamesRoundTrip) {
    const std::optional<Guid> basic = GuidFromText("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7");
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->bytes[0], 0xA2);  // the first group is little-endian on disk
    EXPECT_EQ(basic->bytes[8], 0x87);  // the fourth is not
    EXPECT_EQ(GuidText(*basic), "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
    for (const char* bad :
         {"", "EBD0A0A2B9E5-4433-87C0-68B6B72699C7", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C",
          "XBD0A0A2-B9E5-4433-87C0-68B6B72699C7"})
        EXPECT_FALSE(GuidFromText(bad)) << bad;
    EXPECT_EQ(GptTypeName(*GuidFromText("E3C9E316-0B5C-4DB8-817D-F92DF00215AE")),
              "Microsoft reserved");
    EXPECT_EQ(GptTypeName(*GuidFromText("00000000-0000-0000-0000-000000000001")),
              "種類 00000000-0000-0000-0000-000000000001");

    struct NameCase {
        std::string in, out;
    };
    const NameCase names[] = {
        {"DATA", "DATA"},
        {"データ😀", "データ😀"},  // a pair of surrogates
        {std::string(40, 'x'), std::string(36, 'x')},
        {std::string(35, 'x') + "😀", std::string(35, 'x')},  // the pair would not fit
        {"a\xFF", "a\xEF\xBF\xBD"},                          // no UTF-8: U+FFFD
    };
    for (const NameCase& c : names) {
        LeU16 units[kGptNameUnits];
        PutGptName(units, c.in);
        EXPECT_EQ(GptNameText(units), c.out) << c.in;
    }
    LeU16 lone[kGptNameUnits] = {};
    lone[0].set(0xD800);
    lone[1].set('a');
    EXPECT_EQ(GptNameText(lone),
              "\xEF\xBF\xBD"
              "a");
}

}  // namespace
}  // namespace mosswick
