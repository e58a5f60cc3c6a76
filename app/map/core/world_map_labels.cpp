/*
 * Answers questions about the map's places: which labels fit a view, which place is nearest to a
 * point, and which names describe a set of points or a box. Each query walks places_ in its stored
 * order, so that order decides which label wins a contested spot and which names come first.
 * placeNamesNear gathers its points into spots and asks placeName once for each.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "palomir/map/world_map.hpp"

namespace palomir::map {
namespace {

constexpr double kTileSize = 256;
constexpr double kLabelHeight = 18;
constexpr double kNameMargin = 10;
// How far the box reaches past the point on the side it starts from.
constexpr double kPointInset = 4;
constexpr double kNearestRadius = 3;
constexpr double kNearestMaximumZoom = 7;

// The minimum edges belong to the rectangle, the maximum edges do not.
bool holds(const QRectF& bounds, double x, double y) {
    return x >= bounds.left() && x < bounds.right() && y >= bounds.top() && y < bounds.bottom();
}

// The box must lie wholly inside the bounds and overlap no taken box; boxes that merely share an
// edge still fit.
bool fits(const QRectF& box, const QRectF& bounds, const std::vector<QRectF>& taken) {
    if (!bounds.contains(box)) return false;
    for (const QRectF& other : taken)
        if (box.intersects(other)) return false;
    return true;
}

}  // namespace

std::vector<MapLabel> WorldMap::labels(std::span<const QRectF> avoiding, MapLanguage language,
                                       int limit, MapPoint center, double zoom, QSizeF size,
                                       QRectF bounds) const {
    std::vector<MapLabel> placed;
    // The number of labels grows with the zoom up to the caller's limit: zoom 2 allows 14, so a
    // limit of 10 gives 10. At zoom -2 the result is negative and nothing is placed.
    const double byZoom = 4 * zoom + 6;
    const int cap = byZoom < limit ? static_cast<int>(byZoom) : limit;
    if (!(cap > 0)) return placed;
    const double worldSize = kTileSize * std::exp2(zoom);
    const double threshold = zoom + 0.2;
    const double prominence = threshold - 1.5;

    std::vector<QRectF> taken(avoiding.begin(), avoiding.end());
    for (const MapPlace& place : places_) {
        // Ending the loop here relies on places_ being in rising order of minimumZoom; a place out
        // of order would hide those after it.
        if (place.minimumZoom > threshold) break;
        const double dx = place.point.x - center.x;
        // Rounding dx away picks the copy of the place nearest to the centre, so labels carry on
        // across the 180th meridian.
        const double x = size.width() * 0.5 + worldSize * (dx - std::round(dx));
        const double y = size.height() * 0.5 + worldSize * (place.point.y - center.y);
        if (!holds(bounds, x, y)) continue;
        const QString& name = place.name(language);
        const double width = MapLabel::estimatedWidth(name) + kNameMargin;
        const double top = y - kLabelHeight / 2;
        QRectF box(x - kPointInset, top, width, kLabelHeight);
        bool leading = false;
        if (!fits(box, bounds, taken)) {
            // The name didn't fit to the right, so the left is tried. With x = 100 and width 60,
            // the first box spans 96 to 156 and this one 44 to 104.
            box = QRectF(x - width + kPointInset, top, width, kLabelHeight);
            if (!fits(box, bounds, taken)) continue;
            leading = true;
        }
        // Only placed labels take up room; a skipped one leaves its space to later places.
        taken.push_back(box);
        placed.push_back(MapLabel{name, QPointF(x, y), leading, place.minimumZoom <= prominence});
        if (static_cast<int>(placed.size()) >= cap) break;
    }
    return placed;
}

std::optional<QString> WorldMap::placeName(GeoPoint near, MapLanguage language) const {
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it counts half
    // as much as a degree of latitude.
    const double k = std::cos(near.latitude * M_PI / 180);
    double bestDistance = kNearestRadius;
    const MapPlace* best = nullptr;
    for (const MapPlace& place : places_) {
        if (!(place.minimumZoom <= kNearestMaximumZoom)) continue;
        double dLon = std::fabs(place.location.longitude - near.longitude);
        // Goes the short way round: 179 and -179 differ by 358, which becomes 2.
        if (360 - dLon < dLon) dLon = 360 - dLon;
        const double distance = std::hypot(k * dLon, place.location.latitude - near.latitude);
        // Being strict, this leaves out a place exactly kNearestRadius degrees away and lets the
        // earlier of two equally near places stand.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &place;
        }
    }
    if (!best) return std::nullopt;
    return best->name(language);
}

QStringList WorldMap::placeNamesNear(std::span<const GeoPoint> points, MapLanguage language,
                                     int limit) const {
    QStringList names;
    if (limit <= 0) return names;
    // A twentieth of a degree (5 km or less) is one spot: a shoot of
    // thousands of photos asks about its few dozen spots only.
    constexpr double kCell = 20;
    struct Spot {
        GeoPoint point;
        std::int64_t count = 0;
    };
    std::vector<Spot> spots;
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> spotOf;
    for (const GeoPoint& point : points) {
        // floor, unlike a plain cast, keeps cells the same size on both sides of zero: latitude
        // -0.01 falls in cell -1 and 0.01 in cell 0.
        const std::pair<std::int64_t, std::int64_t> cell{
            std::int64_t(std::floor(point.latitude * kCell)),
            std::int64_t(std::floor(point.longitude * kCell))};
        // A new cell maps to the index its spot is about to get in spots. The first point seen
        // there stands for the whole cell in the lookup below.
        const auto [found, added] = spotOf.try_emplace(cell, spots.size());
        if (added) spots.push_back(Spot{point, 0});
        ++spots[found->second].count;
    }
    struct Named {
        QString name;
        std::int64_t count = 0;
    };
    std::vector<Named> named;
    for (const Spot& spot : spots) {
        const std::optional<QString> name = placeName(spot.point, language);
        if (!name) continue;
        // Different spots may share a nearest place, so their counts are added under one name.
        const auto same = std::find_if(named.begin(), named.end(),
                                       [&](const Named& n) { return n.name == *name; });
        if (same == named.end()) {
            named.push_back(Named{*name, spot.count});
        } else {
            same->count += spot.count;
        }
    }
    // Names with the most points come first; the stable sort keeps equal counts in the order their
    // spots were first seen.
    std::stable_sort(named.begin(), named.end(),
                     [](const Named& a, const Named& b) { return a.count > b.count; });
    for (const Named& n : named) {
        names.append(n.name);
        if (names.size() >= limit) break;
    }
    return names;
}

// Takes the first names in stored order, up to the limit; places that share a name are listed
// separately.
QStringList WorldMap::placeNames(const GeoBox& in, MapLanguage language, int limit) const {
    QStringList names;
    if (limit <= 0) return names;
    for (const MapPlace& place : places_) {
        if (!in.contains(place.location)) continue;
        names.append(place.name(language));
        if (names.size() >= limit) break;
    }
    return names;
}

}  // namespace palomir::map
