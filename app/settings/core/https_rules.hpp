#pragma once
// The rules every request of the settings' network code follows, in one
// place: https for the request and every redirect, the peer's certificate
// and host checked, no signals, a time-out. The usage sender's post and the
// updater's fetches set them on their libcurl handles.
#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace palomir::settings {

struct HttpsRules {
    // The certificates to trust instead of the system's (tests only).
    std::optional<QString> caFile;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

// libcurl's global set-up, once per process.
void initialiseCurl();

// Sets the rules on `curl`; `caFile` keeps the certificate file's name alive
// for as long as the handle uses it. False when an option was refused.
bool applyHttpsRules(CURL* curl, const HttpsRules& rules, QByteArray& caFile);

}  // namespace palomir::settings
