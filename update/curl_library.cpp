/*
 * Loads libcurl at run time and fills a table of its functions. Curl runs Load exactly once per
 * process under std::call_once. Load opens the library, looks up every function by name, rejects
 * versions older than the oldest supported one and runs libcurl's global initialisation. A failure
 * at any step makes Load return null, and because the once flag is not retried, every later call
 * to Curl returns null too.
 */
#include "update/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace mosswick {
namespace {

// The soname of libcurl's stable ABI (every libcurl since 7.16).
constexpr const char* kLibcurl = "libcurl.so.4";
// CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR came with 7.85.0.
constexpr unsigned kOldestVersion = 0x075500;

template <typename Function>
bool Resolve(void* library, const char* name, Function& slot) {
    // The untyped result of dlsym is cast to the slot's exact libcurl type, so calls through the
    // table keep libcurl's signatures.
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    return slot != nullptr;
}

bool ResolveAll(void* library, CurlApi& api) {
    // The && chain stops at the first symbol that is missing, so later slots stay unfilled; Load
    // then returns null and never hands out the partial table.
    return Resolve(library, "curl_global_init", api.global_init) &&
           Resolve(library, "curl_version_info", api.version_info) &&
           Resolve(library, "curl_easy_init", api.easy_init) &&
           Resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
           Resolve(library, "curl_easy_setopt", api.easy_setopt) &&
           Resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
           Resolve(library, "curl_easy_pause", api.easy_pause) &&
           Resolve(library, "curl_multi_init", api.multi_init) &&
           Resolve(library, "curl_multi_cleanup", api.multi_cleanup) &&
           Resolve(library, "curl_multi_add_handle", api.multi_add_handle) &&
           Resolve(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
           Resolve(library, "curl_multi_perform", api.multi_perform) &&
           Resolve(library, "curl_multi_poll", api.multi_poll) &&
           Resolve(library, "curl_multi_info_read", api.multi_info_read) &&
           Resolve(library, "curl_slist_append", api.slist_append) &&
           Resolve(library, "curl_slist_free_all", api.slist_free_all) &&
           Resolve(library, "curl_url", api.url) &&
           Resolve(library, "curl_url_cleanup", api.url_cleanup) &&
           Resolve(library, "curl_url_set", api.url_set) &&
           Resolve(library, "curl_url_get", api.url_get) && Resolve(library, "curl_free", api.free);
}

const CurlApi* Load() {
    // Never closed: libcurl and its TLS library do not expect to be unloaded.
    void* library = ::dlopen(kLibcurl, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    // The table is static, so the pointer Curl returns stays valid for the whole process; Curl's
    // once flag makes sure it is filled only once.
    static CurlApi api;
    if (!ResolveAll(library, api)) return nullptr;
    const curl_version_info_data* version = api.version_info(CURLVERSION_NOW);
    if (!version || version->version_num < kOldestVersion) return nullptr;
    // Global initialisation runs only after the version check passes, so a library that is too old
    // is never initialised.
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &api;
}

}  // namespace

const CurlApi* Curl() {
    static std::once_flag once;
    static const CurlApi* loaded = nullptr;
    std::call_once(once, [] { loaded = Load(); });
    return loaded;
}

}  // namespace mosswick
