/*
 * Collects a short description of the application, system, processor and language as text. The
 * overload without arguments fills in the build's version and launch language, and the other reads
 * the system and processor from the two files named in its sources. Most gaps become "?", and a
 * missing language becomes "en".
 */
#include <QFile>

#include "palomir/client/build_info.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/settings/usage_records.hpp"

namespace palomir::settings {
namespace {

// The value of the first line of `path` whose text before `separator`,
// trimmed, is `name`; the value trimmed and stripped of one pair of quotes.
// Both files are small, so the whole of one is read.
std::optional<QString> field(const QString& path, const QByteArray& name, char separator) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // At most 1048576 bytes are read; a field beyond that is not found.
    const QByteArray content = file.read(1 << 20);
    for (const QByteArray& line : content.split('\n')) {
        const qsizetype at = line.indexOf(separator);
        // The whole name must match, so "VERSION" does not find "VERSION_ID". Only the first
        // separator splits the line, and a later one stays in the value.
        if (at < 0 || line.left(at).trimmed() != name) continue;
        QByteArray value = line.mid(at + 1).trimmed();
        // The size test keeps a lone quote from counting as both ends of a pair. "24.04" in quotes
        // loses them, while a value with two different quotes stays as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        // Invalid UTF-8 becomes U+FFFD.
        return QString::fromUtf8(value);
    }
    return std::nullopt;
}

}  // namespace

UsageEnvironment UsageEnvironment::current() {
    return current(Sources{.version = QString::fromUtf8(client::build_info::kVersion),
                           .build = QString::fromUtf8(client::build_info::kBuild),
                           .language = client::Strings::launch().language()});
}

UsageEnvironment UsageEnvironment::current(const Sources& sources) {
    return UsageEnvironment{
        .app = appText(sources.version, sources.build),
        .system = systemVersion(sources.osRelease),
        .chip = chipName(sources.cpuinfo),
        .language = sources.language.isEmpty() ? QStringLiteral("en") : sources.language};
}

QString UsageEnvironment::appText(const QString& version, const QString& build) {
    const QString unknown = QStringLiteral("?");
    // Version "1.2" with an empty build gives "1.2 (?)".
    return (version.isEmpty() ? unknown : version) + QStringLiteral(" (") +
           (build.isEmpty() ? unknown : build) + QLatin1Char(')');
}

QString UsageEnvironment::chipName(const QString& cpuinfo) {
    // The processor list repeats this name for each logical processor; the first one is taken.
    return field(cpuinfo, "model name", ':').value_or(QStringLiteral("?"));
}

QString UsageEnvironment::systemVersion(const QString& osRelease) {
    const std::optional<QString> version = field(osRelease, "VERSION_ID", '=');
    // Some distributions, rolling ones for example, give no VERSION_ID.
    if (!version || version->isEmpty()) return QStringLiteral("?");
    return *version;
}

}  // namespace palomir::settings
