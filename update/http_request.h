// One HTTP(S) GET whose body is read in pieces, the way the update check
// reads its files: open, read until a read returns 0 bytes, close.
//
// Built on libcurl's multi interface so that the body streams through a
// small buffer instead of being held whole in memory. libcurl is loaded on
// first use (update/curl_library.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include <curl/curl.h>

namespace mosswick {

struct CurlApi;

// The session that requests run through (the update checker's internet
// handle). Null when libcurl could not be loaded or set up.
CURLM* OpenHttpSession();
void CloseHttpSession(CURLM* session);

// Time limits: a host that does not answer, or a server that accepts the
// connection and then sends nothing, is given up on after this long.
inline constexpr long kConnectTimeoutSeconds = 10;
inline constexpr long kStallTimeoutSeconds = 10;

// How requests are made.
struct HttpOptions {
    std::string agent;
    // Set from another thread, ends the request's waits within a tenth of
    // a second.
    const std::atomic<bool>* cancel = nullptr;
    // Certificates to trust instead of the system's (tests that run an
    // https server of their own); empty: the system's.
    std::string trustedCertificates;
};

class HttpRequest {
public:
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Sends the request and waits for the response to begin. Succeeds only
    // for a 2xx response (after following redirects), so an error page is
    // never taken for the file asked for. Caches are bypassed. Redirects
    // never go to a weaker scheme: from https only to https.
    static std::unique_ptr<HttpRequest> Open(CURLM* session, const std::string& url,
                                             const HttpOptions& options);

    // Fills `buffer` with up to `size` bytes, waiting until that many have
    // arrived or the body has ended. `received` 0 with true means the body
    // is complete; false means the transfer broke off (a dropped connection,
    // a body shorter than announced, a stall, a cancel).
    bool Read(void* buffer, std::size_t size, std::size_t& received);

    // Where the response came from, after redirects.
    std::string EffectiveUrl() const;

private:
    HttpRequest(const CurlApi& api, CURLM* session, CURL* easy, const std::atomic<bool>* cancel);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    // Runs the transfer until body bytes are waiting or it has finished.
    bool WaitForBody();
    void CollectResult();
    bool Cancelled() const { return m_cancel && m_cancel->load(); }

    const CurlApi& m_api;
    CURLM* m_session;
    CURL* m_easy;
    const std::atomic<bool>* m_cancel;
    struct curl_slist* m_headers = nullptr;
    bool m_added = false;
    std::string m_pending;  // bytes received and not yet read
    std::size_t m_pendingPos = 0;
    bool m_paused = false;
    bool m_done = false;
    int m_result = 0;  // CURLcode once done
};

}  // namespace mosswick
