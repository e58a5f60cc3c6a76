#pragma once

// Where the timeline's axis stands in the lens area: the baseline the piles
// stand on, the ceiling they stay under, the area's width and the stretch of it
// between the screen's side columns (the stage). Computed from the lens area's
// size at each use; nothing stores it. Points, origin top-left, y downwards.
// Pure values; any thread.

#include <cstddef>

namespace palomir::library {

struct TimelineLayout {
    // The height of a pile of one photo, and of any pile when no bin holds more.
    static constexpr double kLowestPile = 42;

    double base = 0;
    double ceiling = 0;
    double width = 0;
    // The stage's x range, always well formed (minimum <= maximum).
    double stageMin = 0;
    double stageMax = 0;

    // For a lens area `width` x `height` (the lens geometry's size).
    static TimelineLayout of(double width, double height);

    // The height of a pile of `count` photos when the fullest bin of the unit
    // holds `largest`: 42 for one photo, the room under the ceiling less the
    // top print's extra height for the fullest, linear in between.
    double pileHeight(std::size_t count, std::size_t largest, double printWidth) const;

    friend bool operator==(const TimelineLayout&, const TimelineLayout&) = default;
};

}  // namespace palomir::library
