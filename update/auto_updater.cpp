#include "update/auto_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/fd_io.h"
#include "update/about_strings.h"
#include "update/connection_state.h"
#include "update/download_folder.h"
#include "update/elf_version_note.h"
#include "update/file_moves.h"
#include "update/path_parts.h"
#include "update/program_path.h"
#include "update/url_policy.h"

namespace mosswick {
namespace {

constexpr std::size_t kTransferBuffer = 4096;

// Percent-encodes one path segment, so that a file name with spaces or
// Japanese characters is asked for under its own name.
std::string EscapePathSegment(const std::string& segment) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// Splits like a tokenizer with the single delimiter '.': runs of dots are one
// separator, leading and trailing dots are ignored. At most four components,
// each all digits; false otherwise.
bool ParseVersion(const std::string& text, std::array<int, 4>& slots) {
    slots = {0, 0, 0, 0};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '.') {
            ++pos;
            continue;
        }
        const std::size_t end = std::min(text.find('.', pos), text.size());
        const std::string component = text.substr(pos, end - pos);
        if (count == slots.size() || !CAutoUpdater::IsAllDigits(component)) return false;
        // Decimal, saturating at the largest 32-bit value as the C runtime's
        // conversion does on overflow.
        errno = 0;
        const long long value = std::strtoll(component.c_str(), nullptr, 10);
        slots[count++] = (errno == ERANGE || value > INT_MAX) ? INT_MAX : int(value);
        pos = end;
    }
    return count > 0;
}

// Unlinks first and then creates exclusively, without following a link:
// a file or link planted under our name is never written through.
int CreateFileAnew(const std::string& path) {
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

}  // namespace

std::string DefaultUpdateBaseUrl() { return MOSSWICK_UPDATE_BASE_URL; }

CAutoUpdater::CAutoUpdater(MessageSink& sink, std::string baseUrl)
    : m_hInternet(OpenHttpSession()), m_sink(sink), m_strBaseUrl(std::move(baseUrl)) {
    m_options.agent = kUpdateAgent;
}

CAutoUpdater::~CAutoUpdater() {
    if (m_hInternet) CloseHttpSession(m_hInternet);
}

std::string CAutoUpdater::FileUrl(const std::string& fileName) const {
    std::string url = m_strBaseUrl;
    if (!url.empty() && url.back() != '/') url += '/';
    return url + kUpdatePath + EscapePathSegment(fileName);
}

int CAutoUpdater::CheckForUpdate() {
    if (!m_hInternet) return UPDATE_OFFLINE;
    if (!IsInternetConnected(m_strBaseUrl)) return UPDATE_OFFLINE;

    std::string published;
    {
        auto request = OpenUrl(FileUrl("update.txt"));
        if (!request) return UPDATE_OPEN_FAILED;
        std::vector<char> buffer(kTransferBuffer, '\0');
        std::size_t received = 0;
        if (!request->Read(buffer.data(), buffer.size(), received) || received == 0)
            return UPDATE_NO_CONFIG;
        // The text ends at the first NUL byte or after the bytes received.
        published.assign(buffer.data(), strnlen(buffer.data(), received));
    }

    const std::string modulePath = GetModulePath();
    const std::string localVersion = GetFileVersionString(modulePath);
    if (localVersion.empty()) return UPDATE_NO_LOCAL_VERSION;
    if (CompareVersions(published, localVersion) != 1) return UPDATE_NOT_NEWER;

    // Without a key no download could ever be trusted: say so before asking.
    if (!m_releaseKey) return UPDATE_NO_RELEASE_KEY;

    Message question;
    question.text = kUpdateQuestion;
    question.icon = MessageIcon::Question;
    question.buttons = MessageButtons::YesNo;
    if (m_sink.Show(question) == MessageAnswer::No) return UPDATE_DECLINED;

    std::string downloadFolder;
    const int downloaded = DownloadVerifiedExecutable(modulePath, published, downloadFolder);
    if (downloaded != UPDATE_DONE) return downloaded;

    const std::string fileName = FileNameOf(modulePath);
    if (!SwitchExecutable(modulePath, JoinPath(downloadFolder, fileName))) {
        // Nothing changed, unless the program was moved aside and the new
        // one could not follow: then the folder keeps the only copy of it.
        if (::access(modulePath.c_str(), F_OK) == 0) RemoveDownloadFolder(downloadFolder, fileName);
        return UPDATE_SWITCH_FAILED;
    }
    ::rmdir(downloadFolder.c_str());  // empty now: its file was moved into place

    {
        // The new executable is already in place whatever happens here.
        auto request = OpenUrl(FileUrl("readme.txt"));
        if (!request) return UPDATE_OPEN_FAILED;
        if (!DownloadToFile(*request, JoinPath(DirectoryOf(modulePath), "readme.txt")))
            return UPDATE_DOWNLOAD_FAILED;
    }
    return UPDATE_DONE;
}

int CAutoUpdater::DownloadVerifiedExecutable(const std::string& modulePath,
                                             const std::string& version,
                                             std::string& downloadFolder) {
    const std::string fileName = FileNameOf(modulePath);
    bool downloaded = false;
    {
        auto request = OpenExecutableUrl(FileUrl(fileName));
        if (!request) return UPDATE_OPEN_FAILED;
        downloadFolder = MakeDownloadFolder(modulePath);
        if (downloadFolder.empty()) return UPDATE_DOWNLOAD_FAILED;
        downloaded =
            DownloadToFile(*request, JoinPath(downloadFolder, fileName), m_maxExecutableBytes);
    }
    // Checked as it lies in the private folder, where nobody else can
    // change it before the switch.
    std::vector<unsigned char> signature, file;
    const bool verified =
        downloaded && ReadSignature(fileName, signature) &&
        ReadWholeFile(JoinPath(downloadFolder, fileName), m_maxExecutableBytes, file) &&
        CheckRelease(file, signature, *m_releaseKey, version, m_maxExecutableBytes) ==
            ReleaseVerdict::Accepted;
    if (!verified) {
        // Nothing unverified stays beside the program.
        RemoveDownloadFolder(downloadFolder, fileName);
        return UPDATE_DOWNLOAD_FAILED;
    }
    return UPDATE_DONE;
}

// The signature: exactly its 64 bytes, from "<executable's name>.sig".
bool CAutoUpdater::ReadSignature(const std::string& fileName,
                                 std::vector<unsigned char>& signature) {
    auto request = OpenUrl(FileUrl(fileName + kSignatureSuffix));
    if (!request) return false;
    signature.assign(kReleaseSignatureBytes + 1, 0);
    std::size_t received = 0;
    if (!request->Read(signature.data(), signature.size(), received)) return false;
    signature.resize(received);
    return received == kReleaseSignatureBytes;
}

std::unique_ptr<HttpRequest> CAutoUpdater::OpenUrl(const std::string& url) {
    return HttpRequest::Open(m_hInternet, url, m_options);
}

std::unique_ptr<HttpRequest> CAutoUpdater::OpenExecutableUrl(const std::string& url) {
    auto request = OpenUrl(url);
    if (request && !MayInstallFrom(m_strBaseUrl, request->EffectiveUrl())) return nullptr;
    return request;
}

bool CAutoUpdater::DownloadToFile(HttpRequest& request, const std::string& path,
                                  std::uint64_t maxBytes) {
    const int fd = CreateFileAnew(path);
    if (fd < 0) return false;
    std::vector<char> buffer(kTransferBuffer);
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        std::size_t received = 0;
        if (!request.Read(buffer.data(), buffer.size(), received)) {
            ok = false;
            break;
        }
        if (received == 0) break;
        total += received;
        if (total > maxBytes) {
            ok = false;
            break;
        }
        if (WriteFully(fd, std::as_bytes(std::span(buffer).first(received))) != 0) {
            ok = false;
            break;
        }
    }
    // The file may become the executable: have it on disk before it is used.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

std::string CAutoUpdater::GetModulePath() const {
    if (!m_strModulePath.empty()) return m_strModulePath;
    return ProgramPath();
}

std::string CAutoUpdater::GetFileVersionString(const std::string& path) {
    return ReadElfFileVersion(path);
}

int CAutoUpdater::CompareVersions(const std::string& published, const std::string& local) {
    std::array<int, 4> theirs{}, ours{};
    if (!ParseVersion(published, theirs)) return -21;
    if (!ParseVersion(local, ours)) return -22;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        if (theirs[i] > ours[i]) return 1;
        if (theirs[i] < ours[i]) return -1;
    }
    return 0;
}

bool CAutoUpdater::IsAllDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool CAutoUpdater::SwitchExecutable(const std::string& modulePath,
                                    const std::string& downloadedPath) {
    const std::string backupPath = JoinPath(DirectoryOf(modulePath), kBackupName);
    const auto runBits = PermissionBits(modulePath);
    if (!runBits) return false;

    ::unlink(backupPath.c_str());  // usually there is none
    if (!MoveFileNoReplace(modulePath, backupPath)) return false;
    // From here a failure leaves the old program under the backup name.
    return MoveFileNoReplace(downloadedPath, modulePath, *runBits);
}

bool UpdateOutcomeMessage(int outcome, Message& message) {
    auto show = [&](const char* text, MessageIcon icon) {
        message = Message();
        message.text = text;
        message.icon = icon;
        return true;
    };
    auto information = [&](int id) {
        return show(LoadResourceString(id), MessageIcon::Information);
    };
    auto error = [&](const char* text) { return show(text, MessageIcon::Stop); };
    switch (outcome) {
        case UPDATE_DONE: return information(IDS_UPDATE_DONE);
        case UPDATE_OFFLINE:
        case UPDATE_OPEN_FAILED: return information(IDS_CONNECT_FAILED);
        case UPDATE_NO_CONFIG: return error("ConfigDownloadFailure!");
        case UPDATE_DOWNLOAD_FAILED: return error("FileDownloadFailure!");
        case UPDATE_NO_LOCAL_VERSION: return error("NoExecutableVersion!");
        case UPDATE_NOT_NEWER: return information(IDS_ALREADY_LATEST);
        case UPDATE_SWITCH_FAILED: return error("FileSwitchFailure!");
        case UPDATE_NO_RELEASE_KEY: return error(kNoReleaseKeyText);
        default: return false;
    }
}

}  // namespace mosswick
