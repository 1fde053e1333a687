/*
 * Turns a drive's undo journal into JSON text and back. Encoding writes each write's bytes as
 * lowercase hex and gives every change a SHA-256 checksum over the drive's identity and all of the
 * change's fields. Decoding rebuilds each change and recomputes that checksum. It then applies
 * each write's kind rules and rejects the whole journal at the first failure, naming the change
 * and the write. FitJournal re-encodes the journal after each dropped change, so the saved text
 * stays within kJournalMaxBytes.
 */
#include "platform/change_journal_codec.h"

#include <sodium.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/change_journal_rules.h"

namespace mosswick {

namespace {

using Json = nlohmann::json;

// Two lowercase digits per byte, high nibble first: byte 0x3c gives "3c".
std::string Hex(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

std::string Hex(const std::vector<std::byte>& bytes) {
    return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Only lowercase digits are accepted, so "3C" fails the decode instead of loading.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An odd length or any non-hex character fails; "0a1f" gives the bytes 0x0a, 0x1f.
bool Unhex(std::string_view text, std::vector<std::byte>& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::byte>(hi * 16 + lo));
    }
    return true;
}

// What the checksum covers, each field preceded by its length so that no
// two different changes give the same bytes.
class ChecksumInput {
public:
    // Always eight bytes, least significant first: 258 gives 02 01 00 00 00 00 00 00.
    void Add(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    // The length prefix keeps the fields apart: "ab" followed by "" gives other bytes than "a"
    // followed by "b".
    void Add(std::string_view text) {
        Add(static_cast<std::uint64_t>(text.size()));
        bytes_ += text;
    }
    void Add(const std::vector<std::byte>& data) {
        Add(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Returns an empty string when libsodium cannot be set up.
std::string Sha256Hex(const std::string& bytes) {
    // Safe to call again; libsodium asks for it before anything else.
    if (sodium_init() < 0) return {};
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return Hex(digest, sizeof digest);
}

// Null when `object` is not an object, lacks `name`, or holds another type there. A negative
// offset parses as a signed integer and is therefore rejected as missing.
const Json* Member(const Json& object, const char* name, Json::value_t type) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    if (it == object.end()) return nullptr;
    if (type == Json::value_t::number_unsigned) return it->is_number_unsigned() ? &*it : nullptr;
    return it->type() == type ? &*it : nullptr;
}

const std::string* Text(const Json& object, const char* name) {
    const Json* value = Member(object, name, Json::value_t::string);
    return value ? value->get_ptr<const std::string*>() : nullptr;
}

// Empty on success, else the reason. Lengths and kind rules are left to RecordedWriteProblem,
// which DecodeChange runs after the checksum.
std::string DecodeWrite(const Json& w, RecordedWrite& out) {
    const Json* offset = Member(w, "offset", Json::value_t::number_unsigned);
    const std::string* kind = Text(w, "kind");
    const std::string* before = Text(w, "before");
    const std::string* after = Text(w, "after");
    if (!offset || !kind || !before || !after) return "it lacks its offset, kind, before or after";
    out.offset = offset->get<std::uint64_t>();
    const std::optional<SectorKind> named = SectorKindNamed(*kind);
    if (!named) return "\"" + *kind + "\" is no kind of sector Mosswick writes";
    out.kind = *named;
    if (!Unhex(*before, out.before) || !Unhex(*after, out.after))
        return "its bytes are not lowercase hex";
    return {};
}

// The identity the checksum is computed with comes from the journal's own top level. A change
// moved into the journal of another drive therefore fails its checksum.
std::string DecodeChange(const Json& c, const std::string& identity, RecordedChange& out) {
    const std::string* action = Text(c, "action");
    const std::string* time = Text(c, "time");
    const std::string* checksum = Text(c, "checksum");
    const Json* writes = Member(c, "writes", Json::value_t::array);
    if (!action || !time || !checksum || !writes)
        return "it lacks its action, time, writes or checksum";
    out.action = *action;
    out.time = *time;
    for (std::size_t i = 0; i < writes->size(); ++i) {
        RecordedWrite write;
        if (std::string problem = DecodeWrite((*writes)[i], write); !problem.empty())
            return "its write " + std::to_string(i + 1) + ": " + problem;
        out.writes.push_back(std::move(write));
    }
    // Damage shows as a checksum that does not match; a write that is
    // whole but not one its kind allows was made so on purpose.
    if (*checksum != ChangeChecksum(identity, out))
        return "its checksum does not match its content and the drive's identity";
    // This runs only after the checksum matched. A damaged entry is reported as a checksum
    // mismatch, and only intact writes are judged by their kind.
    for (std::size_t i = 0; i < out.writes.size(); ++i)
        if (std::string problem = RecordedWriteProblem(out.writes[i]); !problem.empty())
            return "its write " + std::to_string(i + 1) + ": " + problem;
    return {};
}

}  // namespace

// The leading tag and the count of writes are hashed as well, so a differently laid out or
// truncated change cannot hash the same. The kind is hashed by its name, not by its enum value.
std::string ChangeChecksum(const std::string& identity, const RecordedChange& change) {
    ChecksumInput input;
    input.Add(std::string_view("mosswick undo journal 2"));
    input.Add(identity);
    input.Add(change.action);
    input.Add(change.time);
    input.Add(static_cast<std::uint64_t>(change.writes.size()));
    for (const auto& w : change.writes) {
        input.Add(w.offset);
        input.Add(SectorKindName(w.kind));
        input.Add(w.before);
        input.Add(w.after);
    }
    return Sha256Hex(input.Bytes());
}

// ordered_json keeps the keys in the order given here. Checksums are recomputed from
// `journal.identity` on every encode.
std::string EncodeJournal(const DriveJournal& journal) {
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    for (const auto& change : journal.changes) {
        nlohmann::ordered_json writes = nlohmann::ordered_json::array();
        for (const auto& w : change.writes)
            writes.push_back(nlohmann::ordered_json{{"offset", w.offset},
                                                    {"kind", SectorKindName(w.kind)},
                                                    {"before", Hex(w.before)},
                                                    {"after", Hex(w.after)}});
        changes.push_back(
            nlohmann::ordered_json{{"action", change.action},
                                   {"time", change.time},
                                   {"writes", writes},
                                   {"checksum", ChangeChecksum(journal.identity, change)}});
    }
    const nlohmann::ordered_json doc = {{"format", kJournalFormat},
                                        {"identity", journal.identity},
                                        {"drive", journal.drive},
                                        {"changes", changes}};
    // Names and paths may hold any bytes; a journal must always be written.
    return doc.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Each pass encodes the whole journal again and drops the front change, which is the oldest. When
// the single remaining change is still too large, the journal is left holding it and false is
// returned.
bool FitJournal(DriveJournal& journal) {
    while (EncodeJournal(journal).size() > kJournalMaxBytes) {
        if (journal.changes.size() <= 1) return false;
        journal.changes.erase(journal.changes.begin());
    }
    return true;
}

// `out` is reset first, so any failure leaves an empty journal. Oversized text is refused before
// it is parsed.
int DecodeJournal(std::string_view text, DriveJournal& out, std::string& why) {
    out = DriveJournal{};
    why.clear();
    if (text.size() > kJournalMaxBytes) {
        why = std::to_string(text.size()) + " bytes, more than the " +
              std::to_string(kJournalMaxBytes) + " a drive's journal may have";
        return EFBIG;
    }
    // With exceptions off, text that is not JSON comes back as a discarded value rather than
    // throwing.
    const Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        why = "it is not JSON text of an object";
        return EBADMSG;
    }
    // The format must be an unsigned number equal to kJournalFormat. A file of format 1 gets an
    // extra note in `why`.
    const Json* format = Member(doc, "format", Json::value_t::number_unsigned);
    if (!format || format->get<std::uint64_t>() != kJournalFormat) {
        why = "it is not of format " + std::to_string(kJournalFormat);
        if (format && format->get<std::uint64_t>() == 1)
            why += " but of format 1, an older Mosswick's without checksums";
        return EBADMSG;
    }
    const std::string* identity = Text(doc, "identity");
    const std::string* drive = Text(doc, "drive");
    const Json* changes = Member(doc, "changes", Json::value_t::array);
    if (!identity || !drive || !changes) {
        why = "it lacks its identity, drive or changes";
        return EBADMSG;
    }
    // Changes are collected here and moved to `out` only when every one decodes. A caller never
    // sees a partly read journal.
    DriveJournal journal{*identity, *drive, {}};
    for (std::size_t i = 0; i < changes->size(); ++i) {
        RecordedChange change;
        if (std::string problem = DecodeChange((*changes)[i], *identity, change);
            !problem.empty()) {
            why = "change " + std::to_string(i + 1) + " of " + std::to_string(changes->size()) +
                  ": " + problem;
            return EBADMSG;
        }
        journal.changes.push_back(std::move(change));
    }
    out = std::move(journal);
    return 0;
}

}  // namespace mosswick
