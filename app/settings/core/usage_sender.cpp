#include "palomir/settings/usage_sender.hpp"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <mutex>

#include "https_rules.hpp"

namespace palomir::settings {
namespace {

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

// The sender's one easy handle, reused so that connections are kept between
// posts (in memory only), and the lock that keeps one post at a time on it.
struct UsageSender::Session {
    explicit Session(TestOptions options) : options(std::move(options)) {
        initialiseCurl();
        handle = curl_easy_init();
    }
    ~Session() {
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const TestOptions options;
    std::mutex mutex;
    CURL* handle = nullptr;
};

std::optional<UsageSender> UsageSender::make(const std::optional<QUrl>& endpoint) {
    return make(endpoint, TestOptions());
}

std::optional<UsageSender> UsageSender::make(const std::optional<QUrl>& endpoint,
                                             TestOptions options) {
    if (!endpoint || !endpoint->isValid() || endpoint->scheme() != QLatin1String("https") ||
        endpoint->host().isEmpty()) {
        return std::nullopt;
    }
    return UsageSender(*endpoint, std::move(options));
}

UsageSender::UsageSender(QUrl endpoint, TestOptions options)
    : endpoint_(std::move(endpoint)), session_(std::make_shared<Session>(std::move(options))) {}

void UsageSender::send(std::vector<UsageEnvelope> envelopes, QObject* context,
                       std::function<void(bool)> done) const {
    // The guard is read on the GUI thread only, where the context lives: the
    // answer goes to the application object, which outlives every model.
    QPointer<QObject> guard(context);
    UsageSender sender = *this;
    QThreadPool::globalInstance()->start([sender = std::move(sender),
                                          envelopes = std::move(envelopes), guard,
                                          done = std::move(done)]() mutable {
        const bool delivered = sender.post(envelopes);
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        QMetaObject::invokeMethod(
            application,
            [guard, done = std::move(done), delivered] {
                if (guard) done(delivered);
            },
            Qt::QueuedConnection);
    });
}

bool UsageSender::post(const std::vector<UsageEnvelope>& envelopes) const {
    // Without a body nothing is posted: an empty request must not count as
    // delivered.
    const std::optional<QByteArray> body = envelopesJsonData(envelopes);
    if (!body) return false;
    const QByteArray url = endpoint_.toString(QUrl::FullyEncoded).toUtf8();

    std::lock_guard lock(session_->mutex);
    CURL* curl = session_->handle;
    if (curl == nullptr) return false;
    curl_easy_reset(curl);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // No "Expect: 100-continue" round trip before the body.
    headers = curl_slist_append(headers, "Expect:");
    const TestOptions& options = session_->options;
    QByteArray caFile;
    bool set = headers != nullptr &&
               applyHttpsRules(curl, HttpsRules{options.caFile, options.timeout}, caFile);
    auto option = [&](CURLcode code) { set = set && code == CURLE_OK; };
    option(curl_easy_setopt(curl, CURLOPT_URL, url.constData()));
    // A moved endpoint gets the same POST with its body: turning it into a
    // GET would lose the reports and still count them delivered.
    option(curl_easy_setopt(curl, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL)));
    option(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers));
    option(curl_easy_setopt(curl, CURLOPT_POST, 1L));
    option(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size())));
    option(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->constData()));
    option(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard));
    bool delivered = false;
    if (set && curl_easy_perform(curl) == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        delivered = status >= 200 && status <= 299;
    }
    // The handle must not point at this call's headers and body any longer.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(headers);
    return delivered;
}

}  // namespace palomir::settings
