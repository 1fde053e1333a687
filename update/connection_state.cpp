/*
 * Answers whether the update server might be reachable. A URL whose host is loopback counts as
 * reachable straight away; otherwise any non-loopback IPv4 or IPv6 interface that is up will do.
 */
#include "update/connection_state.h"

#include <ifaddrs.h>
#include <net/if.h>

#include "update/url_policy.h"

namespace mosswick {
namespace {

bool AnyNonLoopbackInterfaceUp() {
    ifaddrs* list = nullptr;
    // If the interface list cannot be read, this counts as no interface being up.
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        const int family = i->ifa_addr->sa_family;
        found = (family == AF_INET || family == AF_INET6) && (i->ifa_flags & IFF_UP) &&
                !(i->ifa_flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace

bool IsInternetConnected(const std::string& url) {
    return IsLoopbackHost(UrlHost(url)) || AnyNonLoopbackInterfaceUp();
}

}  // namespace mosswick
