/*
 * Finds the process named in a catalog package's host.json and reports its id and, where readable,
 * its name.
 */
#include "palomir/client/catalog_holder.hpp"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cmath>

namespace palomir::client {
namespace {

// The file holds one short line; anything larger is no discovery file.
constexpr qint64 kLargestFile = 65536;

}  // namespace

std::optional<CatalogHolder> catalogHolder(const QString& package) {
    QFile file(QDir(package).filePath(QStringLiteral("host.json")));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFile) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kLargestFile));
    if (!document.isObject()) return std::nullopt;
    // A missing or non-numeric pid reads as 0, which the next test refuses, as it does 12.5.
    const double pid = document.object().value(QStringLiteral("pid")).toDouble(0);
    if (pid < 1 || pid > 2147483647 || pid != std::trunc(pid)) return std::nullopt;
    const auto process = static_cast<pid_t>(pid);
    // Signal 0 delivers nothing and just tests for existence. EPERM means the process exists but
    // may not be signalled.
    if (::kill(process, 0) != 0 && errno != EPERM) return std::nullopt;
    CatalogHolder holder{.pid = process, .name = {}};
    QFile command(QStringLiteral("/proc/%1/comm").arg(process));
    // The name stays empty when this cannot be opened; the holder is still returned.
    if (command.open(QIODevice::ReadOnly)) {
        holder.name = QString::fromUtf8(command.read(64)).trimmed();
    }
    return holder;
}

}  // namespace palomir::client
