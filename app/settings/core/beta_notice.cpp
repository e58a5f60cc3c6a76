/*
 * Decides whether the notice for a pre-release version is still to be shown, by comparing the
 * running version with the one stored when the notice was last marked read. The answer is worked
 * out at construction and changes once, when markRead() clears it.
 */
#include "palomir/settings/beta_notice.hpp"

#include "palomir/client/preference_value.hpp"

namespace palomir::settings {

namespace {

const QString kReadKey = QStringLiteral("betaNotice.read");

bool dueFor(const QString& version, const client::PreferenceStore& preferences) {
    if (!BetaNotice::isPreRelease(version)) return false;
    const std::optional<client::PreferenceValue> read = preferences.value(kReadKey);
    // A marker of another kind counts as none.
    const QString* text = read ? read->get<QString>() : nullptr;
    // With "2.1 beta" stored as read, "2.2 beta" is due again, while plain "2.2" was already
    // turned away above.
    return text == nullptr || *text != version;
}

}  // namespace

// The check uses version_ and preferences_, not the moved-from parameter, so both must be declared
// before isDue_.
BetaNotice::BetaNotice(QString version, client::PreferenceStore& preferences)
    : version_(std::move(version)),
      preferences_(preferences),
      isDue_(dueFor(version_, preferences_)) {}

bool BetaNotice::isPreRelease(const QString& version) {
    // Only U+0020 separates pieces: "2.1-beta" and "2.1\tbeta" are one piece.
    for (const QString& piece : version.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A whole piece must match, in any case: "2.1 BETA 3" counts, "2.1 beta3" does not.
        if (piece.toLower() == QLatin1String("beta")) return true;
    }
    return false;
}

std::optional<QUrl> BetaNotice::disclaimerURL(const std::optional<QUrl>& webSite,
                                              const QString& language) {
    if (!webSite) return std::nullopt;
    QString base = webSite->toString();
    // Without the slash the path would run into the last part of the site's address.
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    const QString path = language == QLatin1String("zh-Hans") ? QStringLiteral("zh/disclaimer/")
                         : language == QLatin1String("ja")    ? QStringLiteral("ja/disclaimer/")
                                                              : QStringLiteral("disclaimer/");
    const QUrl page(base + path, QUrl::StrictMode);
    if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return std::nullopt;
    return page;
}

void BetaNotice::markRead() {
    // Stored even when nothing was due; the signal is for a real change.
    preferences_.set(client::PreferenceValue(version_), kReadKey);
    if (!isDue_) return;
    isDue_ = false;
    emit dueChanged();
}

}  // namespace palomir::settings
