#include "palomir/settings/url_opener.hpp"

#include <QDesktopServices>

namespace palomir::settings {

bool UrlOpener::isWebPage(const QUrl& page) {
    return page.isValid() && page.scheme() == QStringLiteral("https") && !page.host().isEmpty();
}

bool UrlOpener::openPage(const QUrl& page) { return isWebPage(page) && openChecked(page); }

bool UrlOpener::isSource(const QUrl& source) {
    return source.isValid() && (source.scheme() == QStringLiteral("https") || source.scheme() == QStringLiteral("http")) &&
           !source.host().isEmpty();
}

bool UrlOpener::openSource(const QUrl& source) { return isSource(source) && openChecked(source); }

bool DesktopUrlOpener::openChecked(const QUrl& page) { return QDesktopServices::openUrl(page); }

UrlOpener& desktopUrlOpener() {
    static DesktopUrlOpener opener;
    return opener;
}

}  // namespace palomir::settings
