/*
 * Checks for an update: fetches the feed and its signature over HTTPS, has the pair verified and
 * read, and picks a release to offer. checkFeed runs these steps in order and returns the first
 * error it meets. fetch translates the outcomes of a request into the updater's error codes. The
 * caller's cancel flag is handed on to both requests.
 */
#include "palomir/settings/update_check.hpp"

#include <QUrlQuery>

#include "https_get.hpp"

namespace palomir::settings {
namespace {

UpdaterError error(int code) {
    return UpdaterError(QString::fromLatin1(kUpdaterErrorDomain), code);
}

// Fetches one file up to `limit`; a missing file, one too large and an
// answer that is not 2xx are the feed's fault (1002), anything else the
// transport's.
std::variant<QByteArray, UpdaterError> fetch(const QUrl& url, std::size_t limit,
                                             const UpdateCheckRequest& request,
                                             const std::atomic<bool>* cancelled) {
    QByteArray body;
    const HttpsGetOutcome outcome = httpsGet(
        url, limit, HttpsRules{request.caFile, request.timeout},
        [&body](QByteArrayView data) {
            body.append(data);
            // Accepts every piece of data; the size limit is left to httpsGet.
            return true;
        },
        cancelled);
    switch (outcome.kind) {
        case HttpsGetOutcome::Kind::received:
            return body;
        case HttpsGetOutcome::Kind::tooLarge:
            return error(updater_codes::kUnreadableFeed);
        case HttpsGetOutcome::Kind::refused:
            // A server in trouble has not answered; a file that is not there has.
            if (outcome.status >= 500) return error(updater_codes::kTransportFailed);
            // So a 404 counts as an unreadable feed, but a 503 as a failed transport.
            return error(updater_codes::kUnreadableFeed);
        // A fetch that was stopped reports the same code as one that failed.
        case HttpsGetOutcome::Kind::stopped:
        case HttpsGetOutcome::Kind::failed:
            break;
    }
    return error(updater_codes::kTransportFailed);
}

}  // namespace

QUrl feedRequestAddress(const QUrl& feed, const std::vector<FeedParameter>& parameters) {
    QUrl address = feed;
    QUrlQuery query(feed);
    for (const FeedParameter& parameter : parameters) {
        // QUrlQuery expects encoded items. Encoding them first keeps separators inside a value:
        // "a&b" is sent as "a%26b" and does not start a second parameter. Items already in the
        // feed's address stay in front.
        query.addQueryItem(QUrl::toPercentEncoding(parameter.key),
                           QUrl::toPercentEncoding(parameter.value));
    }
    if (!query.isEmpty()) address.setQuery(query);
    return address;
}

QUrl signatureAddress(const QUrl& feed) {
    QUrl address = feed;
    // The suffix goes on the path, not on the end of the address: "/feed.json?x=1" becomes
    // "/feed.json.sig?x=1".
    address.setPath(feed.path() + QStringLiteral(".sig"));
    return address;
}

std::variant<FeedRelease, UpdaterError> checkFeed(const UpdateCheckRequest& request,
                                                  const std::atomic<bool>* cancelled) {
    // Another scheme is turned down before anything is sent.
    if (!request.feed.isValid() || request.feed.scheme() != QLatin1String("https")) {
        return error(updater_codes::kTransportFailed);
    }
    auto feed = fetch(feedRequestAddress(request.feed, request.parameters), kFeedSizeLimit, request,
                      cancelled);
    if (auto* failed = std::get_if<UpdaterError>(&feed)) return *failed;
    // Built from the plain feed address, so the request parameters are not sent with this one.
    auto signature = fetch(signatureAddress(request.feed), kSignatureSizeLimit, request, cancelled);
    if (auto* failed = std::get_if<UpdaterError>(&signature)) return *failed;
    // Takes the bytes as they were received, since the signature covers exactly those.
    const std::optional<std::vector<FeedRelease>> releases =
        readSignedFeed(request.key, std::get<QByteArray>(feed), std::get<QByteArray>(signature));
    if (!releases) return error(updater_codes::kUnreadableFeed);
    // This may still be an error, kNoUpdate, when no release fits.
    return chooseRelease(*releases, request.runningBuild, request.system, request.installsInPlace);
}

}  // namespace palomir::settings
