// libcurl, loaded the first time the update check runs.
//
// Only the update check talks HTTP, and libcurl with its TLS, HTTP/2, SSH,
// LDAP and Kerberos libraries costs a start-up a dozen milliseconds of
// dynamic loading. So the program does not link it: the check opens
// libcurl.so.4 with dlopen and reaches it through the table below. The
// headers are still those of libcurl, so the table's types are checked
// against the installed ABI at build time.
#pragma once

#include <curl/curl.h>

namespace mosswick {

// The libcurl functions the update check uses, by their libcurl names.
struct CurlApi {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_version_info) version_info;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_pause) easy_pause;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;
};

// libcurl, loaded and initialised once per process; null when
// libcurl.so.4 cannot be loaded, lacks one of the functions, is older than
// 7.85 (the first with the protocol lists the requests rely on) or fails
// to initialise. Safe to call from any thread.
const CurlApi* Curl();

}  // namespace mosswick
