#pragma once

// What the timeline shows: bins of one unit, the (possibly fractional) bin at the
// middle of the view, and the zoom. Neighbouring bins are scale x 74 points apart.
// Positions are horizontal, in points, in a view of the given width. Pure values;
// comparison is exact.

#include <QHashFunctions>
#include <cstdint>
#include <optional>

#include "palomir/library/clock_span.hpp"
#include "palomir/library/time_unit.hpp"

namespace palomir::library {

// The first and last bin of a non-empty range, both included.
struct BinRange {
    std::int64_t first = 0;
    std::int64_t last = 0;

    friend bool operator==(const BinRange&, const BinRange&) = default;
};

struct TimelineCamera {
    // The distance between bins at scale 1, in points.
    static constexpr double kBinWidth = 74;
    // The scales the zoom keeps to.
    struct Scales {
        double lower;
        double upper;
    };
    static constexpr Scales kScales{0.6, 1.9};
    // The scale after switching to the next finer unit, and to the next coarser one.
    static constexpr double kFinerScale = 0.75;
    static constexpr double kCoarserScale = 1.6;

    TimeUnit unit = TimeUnit::year;
    double center = 0;  // the bin index at the middle of the view
    double scale = 1;

    double spacing() const { return scale * kBinWidth; }

    // The position of bin i.
    double x(std::int64_t of, double width) const;

    // The bin nearest to position x, halves away from zero.
    std::int64_t index(double at, double width) const;

    // The bins whose positions lie within minX...maxX; none when no bin does.
    static std::optional<BinRange> binRange(double minX, double maxX, double width, double center,
                                            double scale);

    // From the first second of the first bin within minX...maxX to the last second
    // of the last one, in this unit; none when no bin lies there.
    std::optional<ClockSpan> span(double minX, double maxX, double width) const;

    // After a drag of dx points.
    TimelineCamera panned(double by) const;

    // Zoomed by a factor about position x: the bin under x stays under x.
    TimelineCamera zoomed(double by, double at, double width) const;

    // One unit finer about position x at the given scale, the children of the bin
    // under x centred under it; none at hour.
    std::optional<TimelineCamera> finer(double at, double width, double scale) const;

    // One unit coarser about position x at the given scale, the parent of the bin
    // under x under it; none at year.
    std::optional<TimelineCamera> coarser(double at, double width, double scale) const;

    // Unit by unit to a target unit about position x, ending at scale 1 (or where
    // no further unit exists).
    TimelineCamera moved(TimeUnit to, double at, double width) const;

    // Shifted, at the same unit and scale, so that bins first...last of this unit
    // show between minX and maxX, or are centred there when they are wider.
    TimelineCamera revealing(std::int64_t first, std::int64_t last, double minX, double maxX,
                             double width) const;

    // The camera that shows the clock seconds first...last between minX and maxX:
    // day, month or year bins (never hour) at a scale within 0.6...1.5.
    static TimelineCamera fitting(std::int64_t first, std::int64_t last, double minX, double maxX,
                                  double width);

    friend bool operator==(const TimelineCamera&, const TimelineCamera&) = default;
};

// Equal cameras hash equally: a centre or scale of -0.0 hashes as 0.0.
inline size_t qHash(const TimelineCamera& camera, size_t seed = 0) noexcept {
    const auto canonical = [](double value) { return value == 0.0 ? 0.0 : value; };
    return qHashMulti(seed, static_cast<int>(camera.unit), canonical(camera.center),
                      canonical(camera.scale));
}

}  // namespace palomir::library
