/*
 * Picks the photo to stand in for the current one: the nearest earlier neighbour from the previous
 * order that is still listed, else the nearest later one, else the first photo.
 */
#include "palomir/library/current_after_reload.hpp"

#include <QSet>

namespace palomir::library {

std::optional<QString> currentAfterReload(const std::optional<QString>& current,
                                          const QStringList& previous,
                                          const std::vector<palomir::v1::VersionSummary>& photos) {
    if (photos.empty()) return std::nullopt;
    const QString first = QString::fromStdString(photos.front().version_id());
    const qsizetype at = current ? previous.indexOf(*current) : -1;
    if (at < 0) return first;
    QSet<QString> listed;
    listed.reserve(qsizetype(photos.size()));
    for (const palomir::v1::VersionSummary& photo : photos)
        listed.insert(QString::fromStdString(photo.version_id()));
    // Going backwards comes first: with previous A B C D, current C and only A and D listed, B is
    // passed over and A is returned.
    for (qsizetype i = at - 1; i >= 0; --i) {
        if (listed.contains(previous[i])) return previous[i];
    }
    for (qsizetype i = at + 1; i < previous.size(); ++i) {
        if (listed.contains(previous[i])) return previous[i];
    }
    return first;
}

}  // namespace palomir::library
