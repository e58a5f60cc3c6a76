#include "palomir/client/app_config.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "palomir/client/build_info.hpp"

namespace palomir::client {
namespace {

// A key's value when it is one text (an INI value with unquoted commas reads
// as a list, which is not one).
std::optional<QString> text(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

// An absolute https address with a host.
std::optional<QUrl> webAddress(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) return std::nullopt;
    const QUrl url(*value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

// A web address, or a local folder given as a "file:" address.
std::optional<QUrl> sourceAddress(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) return std::nullopt;
    const QUrl url(*value, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile() && QDir::isAbsolutePath(url.toLocalFile())) return url;
    return webAddress(value);
}

}  // namespace

QString AppConfig::defaultPath() {
    const QByteArray named = qgetenv("PALOMIR_CONFIG");
    if (!named.isEmpty()) return QString::fromLocal8Bit(named);
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/palomir/palomir.conf"));
}

AppConfig AppConfig::load() { return fromFile(defaultPath()); }

AppConfig AppConfig::fromFile(const QString& path) {
    AppConfig config;
    config.version = QString::fromUtf8(build_info::kVersion);
    config.build = QString::fromUtf8(build_info::kBuild);
    config.copyright = QString::fromUtf8(build_info::kCopyright);
    // QSettings would make a missing file on sync; it is only read here.
    if (!QFileInfo(path).isFile()) return config;
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return config;
    config.modelSource = sourceAddress(text(settings, "PalomirModelSource"));
    config.updateFeed = webAddress(text(settings, "PalomirUpdateFeed"));
    config.updateKey = text(settings, "PalomirUpdateKey");
    config.usageEndpoint = webAddress(text(settings, "PalomirUsageEndpoint"));
    config.usageKey = text(settings, "PalomirUsageKey");
    config.webSite = webAddress(text(settings, "PalomirWebSite"));
    return config;
}

}  // namespace palomir::client
