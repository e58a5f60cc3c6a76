#pragma once

// The photos' flights between the library and the export page's tray: the
// record of one flight and the pure work of aiming them. Arrival flights go
// from a photo's place in the library to its picture's place in the tray;
// return flights go back from the tray, or rise a little and fade. All
// rectangles of a flight are in the page's own coordinates; a photo's place
// in the library is in window coordinates and is moved by the page's origin.
// Plain values; any thread.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "palomir/exporting/export_photo.hpp"
#include "palomir/exporting/framed_shape.hpp"
#include "palomir/exporting/tray_layout.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

struct Flight {
    // The photo's version id; names the flight.
    QString id;
    QImage image;
    QRectF from;
    QRectF to;
    // The photo's place in the page's list; staggers the start.
    int index = 0;
    // Fades out as it reaches `to`.
    bool fades = false;
    // At `to`, or on its way there.
    bool isThere = false;
};

// The photos that fly at most, and the start of one flight after the next.
inline constexpr std::size_t kFlyingPhotos = 24;
inline constexpr std::chrono::milliseconds kFlightStagger{30};
// How far a fading flight rises.
inline constexpr double kFadeRise = 48;

// What the page knows when it aims flights.
struct FlightGround {
    const std::vector<ExportPhoto>& photos;
    // The number of photos of the export (at least photos.size()).
    std::int64_t count;
    // The export's picture frame, if any.
    std::optional<palomir::v1::PictureFrame> frame;
    // The thumbnails the page holds, by version id.
    const std::map<QString, QImage>& images;
    // The tray's frame in the page.
    QRectF trayFrame;
    bool reduceMotion = false;
};

// The tray's layout as the page computes it from its photos, their framed
// aspects, the more count and the tray's size.
TrayLayout pageTrayLayout(const FlightGround& ground);
// Photo `index`'s picture inside its framed place, in tray coordinates
// (before the layout's leading).
QRectF slotRect(const TrayLayout& layout, std::size_t index, const FramedShape& shape);

// The arrival flights of the first photos that have a thumbnail and a place
// in the library, with `pageOrigin` the page's top-left corner in the window;
// none under reduce motion or before the tray has a width.
std::vector<Flight> arrivalFlights(const FlightGround& ground, QPointF pageOrigin);
// The return flights of the first landed photos with a thumbnail whose slot
// can be seen across the tray scrolled by `trayScroll`. They fade when
// `fades` or when the photo has no place in the library; the others land on
// that place, moved by `pageOrigin` (the page's corner in the window now).
std::vector<Flight> returnFlights(const FlightGround& ground, const std::set<QString>& landed,
                                  double trayScroll, bool fades, QPointF pageOrigin);

// When a flight sets off after the flights are launched: arrivals one after
// the other, returns two at a time.
std::chrono::milliseconds arrivalDelay(int index);
std::chrono::milliseconds returnDelay(int index);

}  // namespace palomir::exporting
