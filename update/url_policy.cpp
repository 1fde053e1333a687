/*
 * Answers URL questions for the updater using libcurl's URL parser: scheme, host, whether a host
 * is this machine, which redirect schemes are allowed, and whether a final location may be
 * installed from. Plain http is accepted only when both the starting and the final URL are http on
 * a loopback host. Otherwise the final URL must be https.
 */
#include "update/url_policy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

#include "update/curl_library.h"

namespace mosswick {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Gives an empty text when libcurl is not loaded, the URL does not parse or the part is absent.
// The parsed handle is released on every path.
std::string UrlPart(const std::string& url, CURLUPart which) {
    const CurlApi* curl = Curl();
    if (!curl) return {};
    CURLU* parsed = curl->url();
    if (!parsed) return {};
    std::string value;
    char* part = nullptr;
    if (curl->url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl->url_get(parsed, which, &part, 0) == CURLUE_OK) {
        value = part;
        curl->free(part);
    }
    curl->url_cleanup(parsed);
    return value;
}

bool IsPlainHttpOnThisMachine(const std::string& url) {
    return UrlScheme(url) == "http" && IsLoopbackHost(UrlHost(url));
}

}  // namespace

std::string UrlHost(const std::string& url) {
    std::string host = UrlPart(url, CURLUPART_HOST);
    // Removing the brackets around an IPv6 host lets inet_pton in IsLoopbackHost read, for
    // example, "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

std::string UrlScheme(const std::string& url) { return Lower(UrlPart(url, CURLUPART_SCHEME)); }

bool IsLoopbackHost(const std::string& host) {
    const std::string lower = Lower(host);
    if (lower == "localhost" || lower == "localhost." ||
        (lower.size() > 10 && lower.ends_with(".localhost")))
        return true;
    in_addr v4{};
    // Matches any address whose first byte is 127, such as 127.1.2.3.
    if (::inet_pton(AF_INET, lower.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, lower.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // An IPv4-mapped address keeps its IPv4 part in bytes 12 to 15, so byte 12 is that
        // address's first byte.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

const char* RedirectProtocolsFor(const std::string& url) {
    // Only an https start limits redirects to https; an http URL or one that fails to parse allows
    // both.
    return UrlScheme(url) == "https" ? "https" : "http,https";
}

bool MayInstallFrom(const std::string& baseUrl, const std::string& finalUrl) {
    if (UrlScheme(finalUrl) == "https") return true;
    return IsPlainHttpOnThisMachine(baseUrl) && IsPlainHttpOnThisMachine(finalUrl);
}

}  // namespace mosswick
