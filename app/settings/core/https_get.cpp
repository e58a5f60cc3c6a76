/*
 * Runs one blocking libcurl transfer and sorts its end into an outcome. httpsGet keeps a Transfer
 * on its stack and gives libcurl its address, which comes back to write with the body's bytes and
 * to progress for the cancel flag. Either callback can end the transfer and leaves its reason in
 * the Transfer, which httpsGet reads once curl_easy_perform has returned. The outcome starts as
 * failed, so an early return reports that.
 */
#include "https_get.hpp"

#include <memory>

namespace palomir::settings {
namespace {

struct Transfer {
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    const std::function<bool(QByteArrayView)>* sink = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    bool tooLarge = false;
    bool stopped = false;
};

std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Checked before the sink sees the piece: with a limit of 100 and 80 received, 20 more bytes
    // pass, while 21 are refused whole.
    if (transfer->received + length > transfer->limit) {
        transfer->tooLarge = true;
        return 0;  // any other count than `length` ends the transfer
    }
    transfer->received += length;
    // The view points into libcurl's buffer, valid only during this call, so the sink must copy
    // what it keeps.
    if (!(*transfer->sink)(QByteArrayView(data, qsizetype(length)))) {
        transfer->stopped = true;
        return 0;
    }
    return length;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->cancelled != nullptr && transfer->cancelled->load()) {
        transfer->stopped = true;
        return 1;
    }
    return 0;
}

}  // namespace

HttpsGetOutcome httpsGet(const QUrl& url, std::uint64_t limit, const HttpsRules& rules,
                         const std::function<bool(QByteArrayView)>& sink,
                         const std::atomic<bool>* cancelled) {
    HttpsGetOutcome outcome;
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return outcome;
    initialiseCurl();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return outcome;
    const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
    Transfer transfer{limit, 0, &sink, cancelled, false, false};
    QByteArray caFile;
    bool set = applyHttpsRules(curl.get(), rules, caFile);
    auto option = [&](CURLcode code) { set = set && code == CURLE_OK; };
    option(curl_easy_setopt(curl.get(), CURLOPT_URL, address.constData()));
    option(curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L));
    // An announced length beyond the limit is refused before the body.
    option(curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit)));
    option(curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &write));
    option(curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer));
    option(curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &progress));
    option(curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer));
    // libcurl leaves progress calls off by default; without this the cancel flag would go unread.
    option(curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L));
    // A body of an error page is not ours to read.
    option(curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L));
    if (!set) return outcome;
    const CURLcode code = curl_easy_perform(curl.get());
    // Read before the result is sorted, so a refused answer carries its status too; it stays 0
    // when no response came.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &outcome.status);
    if (code == CURLE_OK) {
        // CURLOPT_FAILONERROR stops only at 400 and above, so a 304, for one, ends with CURLE_OK
        // and is refused here.
        const bool answered = outcome.status >= 200 && outcome.status <= 299;
        outcome.kind = answered ? HttpsGetOutcome::Kind::received : HttpsGetOutcome::Kind::refused;
    } else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        outcome.kind = HttpsGetOutcome::Kind::tooLarge;
    } else if (transfer.stopped) {
        outcome.kind = HttpsGetOutcome::Kind::stopped;
    } else if (code == CURLE_HTTP_RETURNED_ERROR) {
        outcome.kind = HttpsGetOutcome::Kind::refused;
    }
    return outcome;
}

}  // namespace palomir::settings
