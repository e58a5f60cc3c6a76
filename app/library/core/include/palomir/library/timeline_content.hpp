#pragma once

// What stands on the timeline lens for a camera: the marks of the bins in view
// and one pile per bin that holds photos, with their places, sizes and
// opacities, including the passage from one unit to the next while the lens
// morphs. Everything is computed from the inputs on each use. Pure values;
// any thread (the bins are read through the function given).

#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "palomir/library/timeline_bins.hpp"
#include "palomir/library/timeline_camera.hpp"
#include "palomir/library/timeline_layout.hpp"
#include "palomir/library/timeline_mark.hpp"

namespace palomir::library {

struct PileItem {
    TimeUnit unit = TimeUnit::year;
    std::int64_t index = 0;
    QStringList ids;
    double x = 0;
    double height = 0;
    double printWidth = 0;
    double opacity = 1;

    QString id() const { return timelineBinID(unit, index); }
};

struct TimelineContent {
    using Bins = std::function<const TimelineBins&(TimeUnit)>;

    TimelineLayout layout;
    TimelineCamera camera;
    // The camera a unit change animates from, if one is running.
    std::optional<TimelineCamera> morphFrom;
    // How far that change has come (1 without one).
    double progress = 1;
    Bins bins;

    // The width of a pile's prints at a scale: 0.75 of a bin, held to 30 ... 64.
    static double printWidth(double scale);
    // The morph's progress at a phase: clamp(phase - start, 0, 1); 1 without one.
    static double progressAt(std::optional<double> morphStart, double phase);

    // Whether a change between two units is under way (the units differ, p < 1).
    bool morphing() const;

    // One mark per bin within one bin beyond either edge of the lens area.
    std::vector<TimelineMark> marks(TimeUnit unit, double center, double scale,
                                    double opacity) const;
    // The marks to draw: during a morph the old camera's fading out, then the
    // new camera's fading in.
    std::vector<TimelineMark> marks() const;

    // The piles of one camera, by bin index.
    std::map<std::int64_t, PileItem> piles(TimeUnit unit, double center, double scale) const;
    // The piles to draw, coarsest unit first and by bin index within a unit;
    // during a morph every finer pile blends from its parent's pile.
    std::vector<PileItem> items() const;
};

}  // namespace palomir::library
