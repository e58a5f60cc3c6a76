/*
 * Works out the rectangles between which photo images fly into the export page's tray and back out
 * of it. Both directions derive the tray layout from the same FlightGround, consider at most the
 * first kFlyingPhotos photos and skip a photo that has no image. The rectangles are in page
 * coordinates, so origins and tray places are both translated before they go into a flight.
 */
#include "palomir/exporting/photo_flight.hpp"

#include <algorithm>

namespace palomir::exporting {

// Photos counted but not in the list go to the more tile: a count of 12 with 8 photos gives 4.
TrayLayout pageTrayLayout(const FlightGround& ground) {
    std::vector<double> aspects;
    aspects.reserve(ground.photos.size());
    for (const ExportPhoto& photo : ground.photos) {
        aspects.push_back(FramedShape(photo.aspect, ground.frame).aspect);
    }
    return TrayLayout(aspects, ground.count - std::int64_t(ground.photos.size()),
                      ground.trayFrame.size());
}

// `shape.photo` holds fractions of the tile: a tile at x 24 and 200 wide, with a photo at 0.1 and
// 0.8 wide, gives x 44 and width 160. An index without a place makes at() throw.
QRectF slotRect(const TrayLayout& layout, std::size_t index, const FramedShape& shape) {
    const QRectF& place = layout.places.at(index);
    return QRectF(place.x() + place.width() * shape.photo.x(),
                  place.y() + place.height() * shape.photo.y(), place.width() * shape.photo.width(),
                  place.height() * shape.photo.height());
}

std::vector<Flight> arrivalFlights(const FlightGround& ground, QPointF pageOrigin) {
    std::vector<Flight> flights;
    // Written as a negation so that a NaN width also yields no flights.
    if (ground.reduceMotion || !(ground.trayFrame.width() > 0)) return flights;
    const TrayLayout layout = pageTrayLayout(ground);
    const std::size_t first = std::min(ground.photos.size(), kFlyingPhotos);
    for (std::size_t i = 0; i < first; ++i) {
        const ExportPhoto& photo = ground.photos[i];
        const auto image = ground.images.find(photo.id);
        if (image == ground.images.end() || !photo.origin) continue;
        Flight flight;
        flight.id = photo.id;
        flight.image = image->second;
        flight.to = slotRect(layout, i, FramedShape(photo.aspect, ground.frame))
                        .translated(layout.leading + ground.trayFrame.x(), ground.trayFrame.y());
        flight.from = photo.origin->translated(-pageOrigin);
        // The photo's place in the tray, not in the result: a skipped photo leaves a gap and the
        // others keep their own delay.
        flight.index = int(i);
        flights.push_back(std::move(flight));
    }
    return flights;
}

std::vector<Flight> returnFlights(const FlightGround& ground, const std::set<QString>& landed,
                                  double trayScroll, bool fades, QPointF pageOrigin) {
    std::vector<Flight> flights;
    if (ground.reduceMotion) return flights;
    const TrayLayout layout = pageTrayLayout(ground);
    const std::size_t first = std::min(ground.photos.size(), kFlyingPhotos);
    for (std::size_t i = 0; i < first; ++i) {
        const ExportPhoto& photo = ground.photos[i];
        const auto image = ground.images.find(photo.id);
        if (!landed.contains(photo.id) || image == ground.images.end()) continue;
        const QRectF slot = slotRect(layout, i, FramedShape(photo.aspect, ground.frame))
                                .translated(layout.leading + ground.trayFrame.x() - trayScroll,
                                            ground.trayFrame.y());
        // A slot scrolled out of the tray gets no flight; one that merely touches the tray's edge
        // counts as out.
        if (!(slot.right() > ground.trayFrame.left() && slot.left() < ground.trayFrame.right())) {
            continue;
        }
        Flight flight;
        flight.id = photo.id;
        flight.image = image->second;
        flight.from = slot;
        // A photo without an origin has nowhere to return to, so it fades even when `fades` is
        // false. This also keeps the branch below from reading an empty origin.
        flight.fades = fades || !photo.origin;
        if (flight.fades) {
            // A tenth comes off each side, so a slot 100 wide ends 80 wide about the same centre
            // before it rises.
            const double dx = slot.width() * 0.1;
            const double dy = slot.height() * 0.1;
            flight.to = slot.adjusted(dx, dy, -dx, -dy).translated(0, -kFadeRise);
        } else {
            // The origin is a window place; the page may not sit at the
            // window's corner, so it is moved into the page as the arrival's was.
            flight.to = photo.origin->translated(-pageOrigin);
        }
        flight.index = int(i);
        flights.push_back(std::move(flight));
    }
    return flights;
}

std::chrono::milliseconds arrivalDelay(int index) { return kFlightStagger * index; }

// Integer division sends photos back in pairs: 0 and 1 at once, 2 and 3 one stagger later.
std::chrono::milliseconds returnDelay(int index) { return kFlightStagger * (index / 2); }

}  // namespace palomir::exporting
