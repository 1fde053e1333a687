#include "update/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mosswick {
namespace {

// A server that stops sending for this long is given up on; a dead host
// must not freeze the About box forever.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;
constexpr int kPollMilliseconds = 1000;

bool InitCurlOnce() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

}  // namespace

CURLM* OpenHttpSession() {
    if (!InitCurlOnce()) return nullptr;
    return curl_multi_init();
}

void CloseHttpSession(CURLM* session) {
    if (session) curl_multi_cleanup(session);
}

HttpRequest::HttpRequest(CURLM* session, CURL* easy) : m_session(session), m_easy(easy) {}

HttpRequest::~HttpRequest() {
    if (m_added) curl_multi_remove_handle(m_session, m_easy);
    curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headers);
}

std::unique_ptr<HttpRequest> HttpRequest::Open(CURLM* session, const std::string& url,
                                               const std::string& agent) {
    if (!session) return nullptr;
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    std::unique_ptr<HttpRequest> request(new HttpRequest(session, easy));

    // Always from the server, never from a cache on the way.
    request->m_headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    request->m_headers = curl_slist_append(request->m_headers, "Pragma: no-cache");

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->m_headers);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
    if (!request->m_headers) return nullptr;

    if (curl_multi_add_handle(session, easy) != CURLM_OK) return nullptr;
    request->m_added = true;

    // A transfer that breaks off after a 2xx response has begun still opens;
    // the reads report the break. Without a response the status stays 0.
    if (!request->WaitForBody()) return nullptr;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return nullptr;
    return request;
}

bool HttpRequest::Read(void* buffer, std::size_t size, std::size_t& received) {
    received = 0;
    auto* out = static_cast<char*>(buffer);
    while (received < size) {
        if (!WaitForBody()) return false;
        const std::size_t available = m_pending.size() - m_pendingPos;
        if (available == 0) {
            // The transfer has finished: the body is complete or broke off.
            if (m_result != CURLE_OK) return false;
            break;
        }
        const std::size_t n = std::min(available, size - received);
        std::memcpy(out + received, m_pending.data() + m_pendingPos, n);
        m_pendingPos += n;
        received += n;
    }
    return true;
}

std::size_t HttpRequest::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* request = static_cast<HttpRequest*>(self);
    if (request->m_pendingPos < request->m_pending.size()) {
        // Still holding unread bytes: let libcurl keep this piece until asked.
        request->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    request->m_pending.assign(data, size * count);
    request->m_pendingPos = 0;
    return size * count;
}

bool HttpRequest::WaitForBody() {
    while (m_pendingPos == m_pending.size() && !m_done) {
        if (m_paused) {
            m_paused = false;
            // Resuming hands over the piece held back, which may fill m_pending.
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
            if (m_pendingPos < m_pending.size()) break;
        }
        int running = 0;
        if (curl_multi_perform(m_session, &running) != CURLM_OK) return false;
        CollectResult();
        if (m_pendingPos < m_pending.size() || m_done) break;
        if (curl_multi_poll(m_session, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK)
            return false;
    }
    return true;
}

void HttpRequest::CollectResult() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_session, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            m_done = true;
            m_result = message->data.result;
        }
    }
}

}  // namespace mosswick
