/*
 * Hands a URL to the desktop only after checking its scheme and host. openPage takes https alone
 * and openSource also http; both end in openChecked, which makes no check itself and so relies on
 * being reached through them.
 */
#include "palomir/settings/url_opener.hpp"

#include <QDesktopServices>

namespace palomir::settings {

bool URLOpener::isWebPage(const QUrl& page) {
    return page.isValid() && page.scheme() == QStringLiteral("https") && !page.host().isEmpty();
}

bool URLOpener::openPage(const QUrl& page) { return isWebPage(page) && openChecked(page); }

bool URLOpener::isSource(const QUrl& source) {
    return source.isValid() &&
           (source.scheme() == QStringLiteral("https") ||
            source.scheme() == QStringLiteral("http")) &&
           !source.host().isEmpty();
}

bool URLOpener::openSource(const QUrl& source) { return isSource(source) && openChecked(source); }

bool DesktopURLOpener::openChecked(const QUrl& page) { return QDesktopServices::openUrl(page); }

URLOpener& desktopURLOpener() {
    static DesktopURLOpener opener;
    return opener;
}

}  // namespace palomir::settings
