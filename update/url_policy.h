// What the update check makes of a URL: its parts, and which transports it
// trusts for what.
//
// The executable an update downloads later runs with administrator rights,
// so it must come over https: a plain-http download could be replaced by
// anyone on the path. The one exception is a server on this machine,
// which is how the tests publish their updates.
#pragma once

#include <string>

namespace mosswick {

// The host part of a URL, without IPv6 brackets; empty when it has none
// or libcurl is not available. Parsed by libcurl, so it is the host
// libcurl will connect to.
std::string UrlHost(const std::string& url);

// The scheme of a URL in lower case ("https"); empty when it has none.
std::string UrlScheme(const std::string& url);

// localhost, *.localhost, 127.0.0.0/8, ::1 and ::ffff:127.x.
bool IsLoopbackHost(const std::string& host);

// The schemes a redirect from `url` may lead to: never a weaker one.
// "https" for an https URL, "http,https" for an http URL.
const char* RedirectProtocolsFor(const std::string& url);

// Whether a file that came from `finalUrl` (after redirects) may be
// switched in as the executable, for the update server at `baseUrl`:
// over https always; over plain http only when the server and the file
// are both on this machine.
bool MayInstallFrom(const std::string& baseUrl, const std::string& finalUrl);

}  // namespace mosswick
