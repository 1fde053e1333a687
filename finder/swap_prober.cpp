// Linux swap: "SWAPSPACE2" in the last ten bytes of the area's first page,
// and 1024 bytes in, the header that says how many pages the area has. The
// page is the machine's (4 KiB on x86; 8, 16, 32 or 64 KiB elsewhere, or
// what mkswap -p was given), so the signature is one magic per page size:
// the sector it is found in is the last of a first page of that size, and
// the header decides whether a swap area starts a page before.
#include <array>

#include "disk/boot_records.h"
#include "finder/probe_reads.h"
#include "finder/prober.h"

namespace mosswick::finder {
namespace {

constexpr std::uint64_t kFewestPages = 10;  // mkswap makes no smaller area
constexpr std::string_view kSignature{kSwapSignature, kSwapSignatureLength};

constexpr Magic EndOfFirstPage(std::uint32_t pageSize) {
    return {kSignature, pageSize - kSwapSignatureLength};
}

constexpr Magic kMagics[] = {EndOfFirstPage(4096), EndOfFirstPage(8192), EndOfFirstPage(16384),
                             EndOfFirstPage(32768), EndOfFirstPage(65536)};

// The header's fields in the byte order mkswap wrote them in.
struct HeaderFields {
    std::uint32_t version = 0;
    std::uint32_t lastPage = 0;
    std::uint32_t badPages = 0;
};

HeaderFields FieldsOf(const SwapHeader& header) {
    HeaderFields fields{header.version.get(), header.lastPage.get(), header.badPages.get()};
    if (fields.version != 1 && __builtin_bswap32(fields.version) == 1) {
        fields.version = 1;
        fields.lastPage = __builtin_bswap32(fields.lastPage);
        fields.badPages = __builtin_bswap32(fields.badPages);
    }
    return fields;
}

std::optional<Candidate> ProbeSwap(const ProbeContext& ctx) {
    const std::uint64_t pageSize = std::uint64_t{ctx.magic.offset} + kSwapSignatureLength;
    const std::uint64_t distance = ctx.magic.Sector();

    Candidate found;
    found.fileSystem = "swap";
    found.foundBy = FoundBy::BootSector;
    found.foundAt = ctx.offset;
    found.Record("volume start", ctx.offset >= distance);
    if (ctx.offset < distance) return found;
    found.start = ctx.offset - distance;

    const ReadBytes read =
        ReadExactly(ctx.reader, found.start + kSwapHeaderOffset, sizeof(SwapHeader));
    if (read.outcome != ReadBytes::Outcome::Read) {
        // Without its header the area has no length to restore.
        found.Record("swap header", read.outcome == ReadBytes::Outcome::Failed
                                        ? CheckState::NotChecked
                                        : CheckState::Failed);
        found.Record("page count", false);
        return found;
    }
    const auto header = ReadRecord<SwapHeader>(read.bytes);
    const HeaderFields fields = FieldsOf(header);
    const std::uint64_t pages = std::uint64_t{fields.lastPage} + 1;
    const std::uint64_t mostBadPages =
        (pageSize - kSwapHeaderOffset - sizeof(SwapHeader) - kSwapSignatureLength) / 4;
    found.Record("swap version", fields.version == 1);
    found.Record("page count", pages >= kFewestPages);
    found.Record("bad pages", fields.badPages <= mostBadPages);

    found.volumeLength = SatMul(pages, pageSize);
    found.length = found.volumeLength;
    found.label = Utf8Field(std::string_view(header.volumeName, sizeof header.volumeName));
    return found;
}

}  // namespace

extern const FsProber kSwapProber{
    .name = "swap",
    .magics = kMagics,
    .probeSector = ProbeSwap,
    .firstMark = FirstMark::SwapHeader,
    .restore =
        {
            .primaryType = 0x82,
            .logicalType = 0x82,
            .gptType = kLinuxSwapGuid,
            .primaryHidden = HiddenSectorsRule::Start,
            .logicalHidden = HiddenSectorsRule::Zero,
            .backup = BackupPlace::None,
            .bootCode = {},
            .length = LengthRule::GrowToGrid,
        },
    .look = PartitionLook::Swap,
};

}  // namespace mosswick::finder
