/*
 * Keeps the paths and places of a world map, loads them from a file through decode, and picks the
 * path that suits a wanted detail. A file that can't be opened or decoded gives null and a logged
 * warning, so callers must check the result.
 */
#include "palomir/map/world_map.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace palomir::map {

namespace {
Q_LOGGING_CATEGORY(worldMapLog, "palomir.map.world")
}  // namespace

WorldMap::WorldMap(std::map<Layer, Details> paths, std::vector<MapPlace> places)
    : paths_(std::move(paths)), places_(std::move(places)) {}

std::shared_ptr<const WorldMap> WorldMap::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(worldMapLog).noquote() << "no world map:" << path << file.errorString();
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    auto map = decode(bytes);
    if (!map)
        qCWarning(worldMapLog).noquote() << "no world map:" << path << "is not a world map file";
    return map;
}

QString WorldMap::installedPath() {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("../share/palomir/World.mapdata")));
}

const QPainterPath* WorldMap::path(Layer layer, std::int64_t detail) const {
    if (detail < 0) return nullptr;
    const auto details = paths_.find(layer);
    if (details == paths_.end()) return nullptr;
    // Finds the greatest kept detail not above the wanted one: with 1 and 5 kept, 3 gives 1 and 0
    // gives null. The pointer returned leads into paths_, so it must not outlive this map.
    auto above = details->second.upper_bound(detail);
    if (above == details->second.begin()) return nullptr;
    --above;
    return above->first >= 0 ? &above->second : nullptr;
}

}  // namespace palomir::map
