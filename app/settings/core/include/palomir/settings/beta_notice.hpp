#pragma once
// The notice a pre-release shows once per version: due while the running
// version is a pre-release and differs from the text stored under
// "betaNotice.read". GUI thread only.
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

#include "palomir/client/preference_store.hpp"

namespace palomir::settings {

class BetaNotice : public QObject {
    Q_OBJECT

  public:
    BetaNotice(QString version, client::PreferenceStore& preferences);

    // A space-separated piece of `version` is "beta" in any letter case.
    static bool isPreRelease(const QString& version);
    // The disclaimer page on the web site for the loaded language: the site's
    // https address with "zh/disclaimer/", "ja/disclaimer/" or "disclaimer/"
    // after it; none without a site or when the joined text is not an https
    // address.
    static std::optional<QUrl> disclaimerURL(const std::optional<QUrl>& webSite,
                                             const QString& language);

    bool isDue() const { return isDue_; }
    // Stores the version as read (also when not due).
    void markRead();

  signals:
    void dueChanged();

  private:
    const QString version_;
    client::PreferenceStore& preferences_;
    bool isDue_;
};

}  // namespace palomir::settings
