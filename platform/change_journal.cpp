#include "platform/change_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/fd_io.h"

namespace mosswick {

namespace {

constexpr int kFormat = 1;

std::string Hex(const std::vector<std::byte>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::byte b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        out += digits[v >> 4];
        out += digits[v & 0xF];
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Makes `folder` and the folders above it that are missing, private to the
// user as the state folder should be.
int MakeFolders(const std::string& folder) {
    if (folder.empty()) return ENOENT;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const auto slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        if (int rc = MakeFolders(folder.substr(0, slash)); rc != 0) return rc;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

int SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

}  // namespace

std::string JournalFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // The base directory rules: a relative path is to be ignored.
    if (state && state[0] == '/') return std::string(state) + "/mosswick";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/mosswick";
    return {};
}

std::string JournalPath(const std::string& folder, const std::string& identityKey) {
    return folder + "/" + identityKey + ".json";
}

std::string EncodeJournal(const DriveJournal& journal) {
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    for (const auto& change : journal.changes) {
        nlohmann::ordered_json writes = nlohmann::ordered_json::array();
        for (const auto& w : change.writes)
            writes.push_back(nlohmann::ordered_json{
                {"offset", w.offset}, {"before", Hex(w.before)}, {"after", Hex(w.after)}});
        changes.push_back(nlohmann::ordered_json{
            {"action", change.action}, {"time", change.time}, {"writes", writes}});
    }
    const nlohmann::ordered_json doc = {{"format", kFormat},
                                        {"identity", journal.identity},
                                        {"drive", journal.drive},
                                        {"changes", changes}};
    return doc.dump(1) + "\n";
}

int DecodeJournal(const std::string& text, DriveJournal& out) {
    out = DriveJournal{};
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return EBADMSG;
    try {
        if (doc.at("format").get<int>() != kFormat) return EBADMSG;
        DriveJournal journal;
        journal.identity = doc.at("identity").get<std::string>();
        journal.drive = doc.at("drive").get<std::string>();
        for (const auto& c : doc.at("changes")) {
            RecordedChange change;
            change.action = c.at("action").get<std::string>();
            change.time = c.at("time").get<std::string>();
            for (const auto& w : c.at("writes")) {
                RecordedWrite write;
                write.offset = w.at("offset").get<std::uint64_t>();
                if (!Unhex(w.at("before").get<std::string>(), write.before) ||
                    !Unhex(w.at("after").get<std::string>(), write.after) ||
                    write.before.size() != write.after.size() || write.before.empty())
                    return EBADMSG;
                change.writes.push_back(std::move(write));
            }
            journal.changes.push_back(std::move(change));
        }
        out = std::move(journal);
        return 0;
    } catch (const nlohmann::json::exception&) {
        return EBADMSG;
    }
}

int LoadJournal(const std::string& path, DriveJournal& out) {
    out = DriveJournal{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::string text;
    std::byte chunk[65536];
    for (std::uint64_t at = 0;;) {
        std::size_t done = 0;
        if (int rc = ReadFully(fd, at, chunk, done); rc != 0) {
            ::close(fd);
            return rc;
        }
        text.append(reinterpret_cast<const char*>(chunk), done);
        at += done;
        if (done < sizeof chunk) break;
    }
    ::close(fd);
    return DecodeJournal(text, out);
}

int SaveJournal(const std::string& path, const DriveJournal& journal) {
    const std::string folder = FolderOf(path);
    if (int rc = MakeFolders(folder); rc != 0) return rc;
    if (journal.changes.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
        return SyncPath(folder, O_RDONLY | O_DIRECTORY);
    }
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    const std::string text = EncodeJournal(journal);
    int rc = WriteFully(fd, 0, std::as_bytes(std::span(text.data(), text.size())));
    if (rc == 0 && ::fsync(fd) != 0) rc = errno;
    if (::close(fd) != 0 && rc == 0) rc = errno;
    if (rc == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) rc = errno;
    if (rc != 0) {
        ::unlink(temporary.c_str());
        return rc;
    }
    // The rename is only lasting once the folder is on the medium too.
    return SyncPath(folder, O_RDONLY | O_DIRECTORY);
}

void AddWrite(RecordedChange& change, std::uint64_t offset, std::vector<std::byte> before,
              std::vector<std::byte> after) {
    for (auto& w : change.writes)
        if (w.offset == offset && w.after.size() == after.size()) {
            w.after = std::move(after);
            return;
        }
    change.writes.push_back({offset, std::move(before), std::move(after)});
}

int CheckChange(const RecordedChange& change, const ByteReader& read, ChangeOnDrive& out) {
    out = ChangeOnDrive{};
    bool pastApplied = false;
    for (std::size_t i = 0; i < change.writes.size(); ++i) {
        const RecordedWrite& w = change.writes[i];
        if (!w.ChangesBytes()) continue;
        std::vector<std::byte> now(w.after.size());
        if (int rc = read(w.offset, now); rc != 0) return rc;
        const bool isNew = now == w.after;
        const bool isOld = now == w.before;
        if (isNew && !pastApplied) {
            ++out.applied;
            continue;
        }
        if (isOld) {
            pastApplied = true;
            continue;
        }
        out.state = ChangeOnDrive::State::Changed;
        out.changedWrite = i;
        return 0;
    }
    out.state = out.applied > 0 ? ChangeOnDrive::State::Present : ChangeOnDrive::State::Absent;
    return 0;
}

std::vector<SectorWrite> UndoWrites(const RecordedChange& change, const ChangeOnDrive& onDrive) {
    std::vector<SectorWrite> writes;
    std::size_t seen = 0;
    for (const auto& w : change.writes) {
        if (!w.ChangesBytes()) continue;
        if (seen++ == onDrive.applied) break;
        writes.push_back({w.offset, w.before});
    }
    return {writes.rbegin(), writes.rend()};
}

}  // namespace mosswick
