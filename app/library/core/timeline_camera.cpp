/*
 * Maps bins to horizontal positions and back through a camera made of a unit, the fractional bin
 * position at the middle of the width, and a scale. The moves leave the camera as it is and return
 * a new one, solving for the center that puts a chosen position at a chosen x. Changes of unit go
 * through clock seconds, using the bin functions of the time units.
 */
#include "palomir/library/timeline_camera.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/foundation/checked_arithmetic.hpp"

namespace palomir::library {
namespace {

// The scales a fitted camera keeps to: wide enough to read, never the zoom's
// largest.
constexpr double kFittedLowerScale = 0.6;
constexpr double kFittedUpperScale = 1.5;

// Halves away from zero.
std::int64_t nearestBin(double position) { return whole_number(std::round(position)); }

// The number of bins of a unit from clock first to clock last, both ends counted.
std::int64_t binCount(TimeUnit unit, std::int64_t first, std::int64_t last) {
    return checked_add(checked_add(index(unit, last), -index(unit, first)), 1);
}

}  // namespace

double TimelineCamera::x(std::int64_t of, double width) const {
    return width / 2 + (static_cast<double>(of) - center) * spacing();
}

std::int64_t TimelineCamera::index(double at, double width) const {
    // Inverts x and rounds, so a point within half a slot of a bin's centre picks that bin.
    return nearestBin(center + (at - width / 2) / spacing());
}

std::optional<BinRange> TimelineCamera::binRange(double minX, double maxX, double width,
                                                 double center, double scale) {
    const double spacing = scale * kBinWidth;
    // Rounding inward keeps just the bins whose centres lie between minX and maxX. Edges at
    // positions 10.1 and 10.9 give first 11 and last 10, hence no range.
    const std::int64_t first = whole_number(std::ceil(center + (minX - width / 2) / spacing));
    const std::int64_t last = whole_number(std::floor(center + (maxX - width / 2) / spacing));
    if (last < first) {
        return std::nullopt;
    }
    return BinRange{first, last};
}

std::optional<ClockSpan> TimelineCamera::span(double minX, double maxX, double width) const {
    const auto range = binRange(minX, maxX, width, center, scale);
    if (!range) {
        return std::nullopt;
    }
    return ClockSpan{start(unit, range->first), end(unit, range->last), unit};
}

TimelineCamera TimelineCamera::panned(double by) const {
    return {unit, center - by / spacing(), scale};
}

TimelineCamera TimelineCamera::zoomed(double by, double at, double width) const {
    const double b = at - width / 2;
    // Keeps the position under at in place. With b = 100, spacing 50 and by = 2, center grows by 2
    // - 1 = 1; the point that was 2 bins of 50 from the middle is then 1 bin of 100 from it.
    return {unit, center + b / spacing() - b / (by * spacing()), by * scale};
}

std::optional<TimelineCamera> TimelineCamera::finer(double at, double width, double scale) const {
    // The qualified name is needed because the member finer hides the free function.
    const auto finerUnit = palomir::library::finer(unit);
    if (!finerUnit) {
        return std::nullopt;
    }
    const double b = at - width / 2;
    // The bin under at is found with the current spacing; the new center below uses the scale
    // parameter, which hides the member.
    const std::int64_t bin = nearestBin(center + b / spacing());
    const auto firstChild =
        static_cast<double>(palomir::library::index(*finerUnit, start(unit, bin)));
    const auto lastChild = static_cast<double>(palomir::library::index(*finerUnit, end(unit, bin)));
    // Puts the middle of the bin's children under at: year 2024 holds months 24288 to 24299, so
    // position 24293.5 lands there.
    return TimelineCamera{*finerUnit, (firstChild + lastChild) / 2 - b / (scale * kBinWidth),
                          scale};
}

std::optional<TimelineCamera> TimelineCamera::coarser(double at, double width, double scale) const {
    const auto coarserUnit = palomir::library::coarser(unit);
    if (!coarserUnit) {
        return std::nullopt;
    }
    const double b = at - width / 2;
    const std::int64_t bin = nearestBin(center + b / spacing());
    const auto parent =
        static_cast<double>(palomir::library::index(*coarserUnit, start(unit, bin)));
    return TimelineCamera{*coarserUnit, parent - b / (scale * kBinWidth), scale};
}

TimelineCamera TimelineCamera::moved(TimeUnit to, double at, double width) const {
    TimelineCamera camera = *this;
    while (camera.unit != to) {
        // Relies on finer units comparing greater. Each step anchors at the same point and sets
        // the scale to 1, whereas a camera already in the wanted unit keeps its scale.
        const auto step =
            to > camera.unit ? camera.finer(at, width, 1) : camera.coarser(at, width, 1);
        if (!step) {
            break;
        }
        camera = *step;
    }
    return camera;
}

TimelineCamera TimelineCamera::revealing(std::int64_t first, std::int64_t last, double minX,
                                         double maxX, double width) const {
    const double left = x(first, width) - spacing() / 2;
    const double right = x(last, width) + spacing() / 2;
    const double extent = right - left;
    const double available = maxX - minX;
    // A positive shift moves the bins right. If the range fits, at most one of the two terms is
    // nonzero, and both are zero when it is already in view; a range that is too wide is centred
    // instead.
    const double shift = extent <= available
                             ? std::max(minX - left, 0.0) - std::max(right - maxX, 0.0)
                             : (minX + maxX) / 2 - (left + right) / 2;
    return {unit, center - shift / spacing(), scale};
}

TimelineCamera TimelineCamera::fitting(std::int64_t first, std::int64_t last, double minX,
                                       double maxX, double width) {
    const double available = maxX - minX;
    const auto fits = [&](std::int64_t bins) {
        // The extra bin leaves half a slot free at either end: 9 bins must fit as 10 slots at the
        // smallest fitted scale.
        return (static_cast<double>(bins) + 1) * kBinWidth * kFittedLowerScale <= available;
    };
    // first and last are clocks here, not bin indices as in revealing. Day is tried before month,
    // and year is taken without a test, so the too-many-bins case below arises for years alone.
    TimeUnit unit = TimeUnit::year;
    if (fits(binCount(TimeUnit::day, first, last))) {
        unit = TimeUnit::day;
    } else if (fits(binCount(TimeUnit::month, first, last))) {
        unit = TimeUnit::month;
    }
    const double n = static_cast<double>(binCount(unit, first, last)) + 1;
    const double scale =
        std::clamp(available / n / kBinWidth, kFittedLowerScale, kFittedUpperScale);
    const auto firstBin = static_cast<double>(palomir::library::index(unit, first));
    const auto lastBin = static_cast<double>(palomir::library::index(unit, last));
    double shownBin = 0;
    double shownAt = 0;
    if (n * kBinWidth * kFittedLowerScale <= available) {
        shownBin = (firstBin + lastBin) / 2;
        shownAt = (minX + maxX) / 2;
    } else {
        // Too many bins even at the smallest scale: open on the latest photos.
        shownBin = lastBin;
        // Leaves the last bin's centre one slot inside the right edge.
        shownAt = maxX - scale * kBinWidth;
    }
    return {unit, shownBin - (shownAt - width / 2) / (scale * kBinWidth), scale};
}

}  // namespace palomir::library
