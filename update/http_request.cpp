#include "update/http_request.h"

#include <algorithm>
#include <cstring>

#include "update/curl_library.h"
#include "update/url_policy.h"

namespace mosswick {
namespace {

// How often a wait looks at the cancel flag.
constexpr int kPollMilliseconds = 100;

}  // namespace

CURLM* OpenHttpSession() {
    const CurlApi* curl = Curl();
    return curl ? curl->multi_init() : nullptr;
}

void CloseHttpSession(CURLM* session) {
    // A session exists only when libcurl was loaded.
    if (session) Curl()->multi_cleanup(session);
}

HttpRequest::HttpRequest(const CurlApi& api, CURLM* session, CURL* easy,
                         const std::atomic<bool>* cancel)
    : m_api(api), m_session(session), m_easy(easy), m_cancel(cancel) {}

HttpRequest::~HttpRequest() {
    if (m_added) m_api.multi_remove_handle(m_session, m_easy);
    m_api.easy_cleanup(m_easy);
    m_api.slist_free_all(m_headers);
}

std::unique_ptr<HttpRequest> HttpRequest::Open(CURLM* session, const std::string& url,
                                               const HttpOptions& options) {
    const CurlApi* curl = Curl();
    if (!session || !curl) return nullptr;
    CURL* easy = curl->easy_init();
    if (!easy) return nullptr;
    std::unique_ptr<HttpRequest> request(new HttpRequest(*curl, session, easy, options.cancel));

    // Always from the server, never from a cache on the way.
    request->m_headers = curl->slist_append(nullptr, "Cache-Control: no-cache");
    request->m_headers = curl->slist_append(request->m_headers, "Pragma: no-cache");
    if (!request->m_headers) return nullptr;

    // The options go through a plain function pointer, without the type
    // checks of libcurl's macro: longs are passed as long, texts as char*.
    const auto set = curl->easy_setopt;
    set(easy, CURLOPT_URL, url.c_str());
    set(easy, CURLOPT_USERAGENT, options.agent.c_str());
    set(easy, CURLOPT_HTTPHEADER, request->m_headers);
    set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    set(easy, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocolsFor(url));
    set(easy, CURLOPT_FOLLOWLOCATION, 1L);
    set(easy, CURLOPT_MAXREDIRS, 10L);
    set(easy, CURLOPT_NOSIGNAL, 1L);
    set(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    set(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(easy, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
    set(easy, CURLOPT_WRITEFUNCTION, &HttpRequest::OnBody);
    set(easy, CURLOPT_WRITEDATA, static_cast<void*>(request.get()));
    if (!options.trustedCertificates.empty()) {
        set(easy, CURLOPT_CAINFO, options.trustedCertificates.c_str());
        set(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }

    if (curl->multi_add_handle(session, easy) != CURLM_OK) return nullptr;
    request->m_added = true;

    // A transfer that breaks off after a 2xx response has begun still opens;
    // the reads report the break. Without a response the status stays 0.
    if (!request->WaitForBody()) return nullptr;
    long status = 0;
    curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return nullptr;
    return request;
}

std::string HttpRequest::EffectiveUrl() const {
    char* url = nullptr;
    if (m_api.easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return {};
    return url;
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
        if (Cancelled()) return false;
        if (m_paused) {
            m_paused = false;
            // Resuming hands over the piece held back, which may fill m_pending.
            m_api.easy_pause(m_easy, CURLPAUSE_CONT);
            if (m_pendingPos < m_pending.size()) break;
        }
        int running = 0;
        if (m_api.multi_perform(m_session, &running) != CURLM_OK) return false;
        CollectResult();
        if (m_pendingPos < m_pending.size() || m_done) break;
        if (m_api.multi_poll(m_session, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK)
            return false;
    }
    return true;
}

void HttpRequest::CollectResult() {
    int left = 0;
    while (CURLMsg* message = m_api.multi_info_read(m_session, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            m_done = true;
            m_result = message->data.result;
        }
    }
}

}  // namespace mosswick
