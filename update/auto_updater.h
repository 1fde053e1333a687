// The online update: compare the published version with our own, and on
// the user's word download the new executable and switch it in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "update/http_request.h"
#include "update/release_check.h"
#include "update/release_key.h"

namespace mosswick {

// What CheckForUpdate returns; the About box turns each into its message.
enum UpdateOutcome : int {
    UPDATE_DONE = 0,
    UPDATE_OFFLINE = 1,
    UPDATE_OPEN_FAILED = 2,
    UPDATE_NO_CONFIG = 3,
    UPDATE_DOWNLOAD_FAILED = 4,
    UPDATE_NO_LOCAL_VERSION = 5,
    UPDATE_NOT_NEWER = 6,
    UPDATE_DECLINED = 7,
    UPDATE_SWITCH_FAILED = 8,
    // A newer version is published, but this build has no key to check
    // its signature with: nothing is downloaded.
    UPDATE_NO_RELEASE_KEY = 9,
};

inline constexpr char kUpdateQuestion[] = "最新バージョンにUpdateしますか?";
inline constexpr char kUpdateAgent[] = "AutoUpdateAgent";
inline constexpr char kUpdatePath[] = "download/Mosswick/";
inline constexpr char kBackupName[] = "OldExecutable.bak";
inline constexpr char kNoReleaseKeyText[] =
    "新しいバージョンが公開されていますが、このプログラムには更新の署名を確かめる鍵が"
    "組み込まれていないため、自動では更新できません。新しいバージョンは配布元から入手してください";

// The update server this build was made for (a build setting).
std::string DefaultUpdateBaseUrl();

class CAutoUpdater {
public:
    // `sink` asks the user whether to update. `baseUrl` is the server's
    // base URL; the update files are under baseUrl + "download/Mosswick/".
    explicit CAutoUpdater(MessageSink& sink, std::string baseUrl = DefaultUpdateBaseUrl());
    virtual ~CAutoUpdater();
    CAutoUpdater(const CAutoUpdater&) = delete;
    CAutoUpdater& operator=(const CAutoUpdater&) = delete;

    // The whole check; returns an UpdateOutcome.
    int CheckForUpdate();

    // Null when the URL cannot be opened or does not answer with 2xx.
    std::unique_ptr<HttpRequest> OpenUrl(const std::string& url);
    // The new executable's URL; null also when it arrived over a transport
    // it may not be installed from (update/url_policy.h).
    std::unique_ptr<HttpRequest> OpenExecutableUrl(const std::string& url);
    // Copies the request's body into a file created anew at `path`. A
    // failed copy leaves the partial file behind; a body longer than
    // `maxBytes` fails as soon as it is.
    bool DownloadToFile(HttpRequest& request, const std::string& path,
                        std::uint64_t maxBytes = UINT64_MAX);
    // The program's file as named when the process started (or the path
    // set with SetModulePath): after a switch it holds the new version.
    std::string GetModulePath() const;
    // "a.b.c.d" from the file's version note, or "".
    static std::string GetFileVersionString(const std::string& path);
    // 1 published newer, 0 equal, -1 older, -21 published text malformed,
    // -22 local text malformed.
    static int CompareVersions(const std::string& published, const std::string& local);
    static bool IsAllDigits(std::string_view text);
    // Moves the executable aside to "OldExecutable.bak" and the download
    // into its place; the new file gets the old one's run bits.
    bool SwitchExecutable(const std::string& modulePath, const std::string& downloadedPath);

    // Points the check at another executable, so tests can update a copy
    // instead of themselves.
    void SetModulePath(std::string path) { m_strModulePath = std::move(path); }
    // The key downloads must be signed with (BuiltInReleaseKey() unless
    // set; none: no update is installed), and the size limit of the
    // executable: tests sign with a key of their own.
    void SetReleaseKey(std::optional<ReleaseKey> key) { m_releaseKey = key; }
    void SetMaxExecutableSize(std::uint64_t bytes) { m_maxExecutableBytes = bytes; }
    // Set from another thread, `cancel` ends the network transfers within
    // a tenth of a second; the check then ends with their failure outcome.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_options.cancel = cancel; }
    // Tests with an https server of their own trust its certificate.
    void SetTrustedCertificates(std::string path) {
        m_options.trustedCertificates = std::move(path);
    }

    // The session the requests run through; null when it could not be made.
    CURLM* m_hInternet;

private:
    std::string FileUrl(const std::string& fileName) const;
    // Downloads the executable and its signature into a private folder
    // beside the program and checks them; the downloaded file's path, or
    // the failure outcome (UPDATE_OPEN_FAILED, UPDATE_DOWNLOAD_FAILED) with
    // nothing left behind.
    int DownloadVerifiedExecutable(const std::string& modulePath, const std::string& version,
                                   std::string& downloadFolder);
    bool ReadSignature(const std::string& fileName, std::vector<unsigned char>& signature);

    MessageSink& m_sink;
    std::string m_strBaseUrl;
    std::string m_strModulePath;
    std::optional<ReleaseKey> m_releaseKey = BuiltInReleaseKey();
    std::uint64_t m_maxExecutableBytes = kMaxExecutableBytes;
    HttpOptions m_options;
};

// The message an outcome is shown with; none for UPDATE_DECLINED.
bool UpdateOutcomeMessage(int outcome, Message& message);

}  // namespace mosswick
