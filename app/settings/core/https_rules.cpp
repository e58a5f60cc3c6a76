/*
 * Sets libcurl up once per process and puts the shared rules on a handle, folding every option's
 * result into one bool.
 */
#include "https_rules.hpp"

#include <mutex>

namespace palomir::settings {

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool applyHttpsRules(CURL* curl, const HttpsRules& rules, QByteArray& caFile) {
    caFile = rules.caFile ? rules.caFile->toLocal8Bit() : QByteArray();
    bool set = true;
    auto option = [&](CURLcode code) { set = set && code == CURLE_OK; };
    option(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https"));
    // Redirects have a list of their own, whose default also lets http through.
    option(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    option(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
    option(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L));
    option(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
    option(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
    if (rules.caFile) option(curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData()));
    // Bounds the whole transfer, body included, so large downloads need a longer value than the
    // default 30000 ms.
    option(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(rules.timeout.count())));
    option(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    return set;
}

}  // namespace palomir::settings
