#include "palomir/library/timeline_layout.hpp"

#include <QSizeF>

#include "palomir/library/lens_geometry.hpp"

namespace palomir::library {

TimelineLayout TimelineLayout::of(double width, double height) {
    const LensGeometry geometry{QSizeF(width, height)};
    const double band = geometry.bandHeight();
    // The stage comes standardised: on a lens area too low for it the top edge
    // rises with the band, and on a narrow one its ends are swapped into order.
    const auto stage = geometry.stage();
    return TimelineLayout{band - 52, stage.top() + 46, width, stage.left(), stage.right()};
}

double TimelineLayout::pileHeight(std::size_t count, std::size_t largest, double printWidth) const {
    double room = base - ceiling;
    const double top = 1.25 * printWidth - kLowestPile;
    if (top >= 0) room -= top;
    if (largest <= 1) return kLowestPile;
    return kLowestPile + (room - kLowestPile) * (double(count) - 1) / (double(largest) - 1);
}

}  // namespace palomir::library
