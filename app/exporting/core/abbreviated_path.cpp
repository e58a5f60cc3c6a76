/*
 * Shortens paths at or below the home folder to start with a tilde.
 */
#include "palomir/exporting/abbreviated_path.hpp"

#include <QDir>

namespace palomir::exporting {

QString abbreviatedPath(const QString& destination, const QString& home) {
    QString base = home;
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // An empty base would make every path "inside" it.
    if (base.isEmpty()) return destination;
    if (destination == base) return QStringLiteral("~");
    // The added slash keeps "/home/u2" from counting as inside "/home/u". The cut keeps that
    // slash, so "/home/u/a" becomes "~/a".
    if (destination.startsWith(base + QLatin1Char('/')))
        return QLatin1Char('~') + destination.mid(base.size());
    return destination;
}

QString abbreviatedPath(const QString& destination) {
    return abbreviatedPath(destination, QDir::homePath());
}

}  // namespace palomir::exporting
