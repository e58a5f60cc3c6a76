/*
 * Derives a label's id, estimated width and hash from its own fields; the id drops the fractions
 * of the position, so labels a fraction apart can share one.
 */
#include "palomir/map/map_label.hpp"

#include <unicode/uchar.h>

#include <cmath>
#include <limits>

#include "palomir/map/geo_point.hpp"

namespace palomir::map {
namespace {

// Truncated toward zero, as a whole number of the id; out-of-range values
// (no view is that large) saturate rather than overflow.
qint64 truncated(double value) {
    if (std::fabs(value) < 9e18) return static_cast<qint64>(value);
    // NaN fails both comparisons and becomes the maximum, so the cast above only sees values that
    // fit.
    return value < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

}  // namespace

QString MapLabel::id() const {
    return name + u'@' + QString::number(truncated(position.x())) + u',' +
           QString::number(truncated(position.y()));
}

double MapLabel::estimatedWidth(QStringView text) {
    double width = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        char32_t scalar = text[i].unicode();
        // An unpaired surrogate is measured as it stands and, being above 0x3000, counts as wide.
        if (QChar::isHighSurrogate(scalar) && i + 1 < length && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        const bool wide = scalar >= 0x3000 ||
                          u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_IDEOGRAPHIC);
        // A surrogate pair adds one width, not two: U+1F600 followed by "a" gives 12 + 6.5 = 18.5.
        width += wide ? 12 : 6.5;
    }
    return width;
}

size_t qHash(const MapLabel& label, size_t seed) noexcept {
    return qHashMulti(seed, label.name, detail::hashable(label.position.x()),
                      detail::hashable(label.position.y()), label.leading, label.prominent);
}

}  // namespace palomir::map
