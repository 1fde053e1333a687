// Whether the update server can be reached at all, asked before any request.
#pragma once

#include <string>

namespace mosswick {

// True when the URL's host is this machine (localhost, 127.0.0.0/8, ::1),
// or when a network interface other than loopback is up with an address.
bool IsInternetConnected(const std::string& url);

}  // namespace mosswick
