// One HTTP(S) GET whose body is read in pieces, the way the update check
// reads its files: open, read until a read returns 0 bytes, close.
//
// Built on libcurl's multi interface so that the body streams through a
// small buffer instead of being held whole in memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <curl/curl.h>

namespace mosswick {

// The session that requests run through (the update checker's internet
// handle). Null when libcurl could not be set up.
CURLM* OpenHttpSession();
void CloseHttpSession(CURLM* session);

class HttpRequest {
public:
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Sends the request and waits for the response to begin. Succeeds only
    // for a 2xx response (after following redirects), so an error page is
    // never taken for the file asked for. Caches are bypassed.
    static std::unique_ptr<HttpRequest> Open(CURLM* session, const std::string& url,
                                             const std::string& agent);

    // Fills `buffer` with up to `size` bytes, waiting until that many have
    // arrived or the body has ended. `received` 0 with true means the body
    // is complete; false means the transfer broke off (a dropped connection,
    // a body shorter than announced, a stall).
    bool Read(void* buffer, std::size_t size, std::size_t& received);

private:
    HttpRequest(CURLM* session, CURL* easy);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    // Runs the transfer until body bytes are waiting or it has finished.
    bool WaitForBody();
    void CollectResult();

    CURLM* m_session;
    CURL* m_easy;
    struct curl_slist* m_headers = nullptr;
    bool m_added = false;
    std::string m_pending;  // bytes received and not yet read
    std::size_t m_pendingPos = 0;
    bool m_paused = false;
    bool m_done = false;
    int m_result = 0;  // CURLcode once done
};

}  // namespace mosswick
