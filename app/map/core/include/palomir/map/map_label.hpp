#pragma once

// A place's name as the map view draws it: the name in the map's language,
// the place's own point in view coordinates (points, origin top left, y down),
// on which side of the point the text stands, and whether the place is named
// well below the camera's zoom. Plain value, any thread; equality is exact.

#include <QHashFunctions>
#include <QPointF>
#include <QString>
#include <QStringView>

namespace palomir::map {

struct MapLabel {
    QString name;
    QPointF position;
    // True when the text ends near the point, on its left; false when it
    // starts near the point and runs right.
    bool leading = false;
    bool prominent = false;

    // The name, "@", and the position's x and y truncated toward zero, joined
    // by a comma: "Paris@120,48".
    QString id() const;

    // The width in points of a text drawn as a label, by counting: 12 points for
    // a code point at or above U+3000 or an ideograph, 6.5 for any other. Code
    // points, not UTF-16 units: a character beyond the first plane counts once.
    static double estimatedWidth(QStringView text);

    // Name, x, y, leading and prominent, exactly (not QPointF's fuzzy equality).
    friend bool operator==(const MapLabel& a, const MapLabel& b) {
        return a.name == b.name && a.position.x() == b.position.x() &&
               a.position.y() == b.position.y() && a.leading == b.leading &&
               a.prominent == b.prominent;
    }
};

size_t qHash(const MapLabel& label, size_t seed = 0) noexcept;

}  // namespace palomir::map
