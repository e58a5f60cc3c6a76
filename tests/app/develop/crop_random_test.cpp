// Random gestures over random crops and photo aspects, degenerate ones
// included: whatever the sequence, the crop stays a finite rectangle inside the
// photo, and an edge drag of a free crop keeps the minimum size.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "palomir/develop/crop_edit.hpp"
#include "qt_printers.hpp"
#include "special_numbers.hpp"

namespace palomir::develop {
namespace {

using Edges = CropEdit::Edges;
using Kind = CropProportion::Kind;

using palomir::testing::k_infinity;
using palomir::testing::k_nan;
// Finite, but doubling it already overflows to infinity, so it tries the arithmetic on aspects and
// sides at its limit.
constexpr double largest = std::numeric_limits<double>::max();

// The rectangle's form cannot hold x + width = 1 exactly for every x, so
// containment allows for the rounding of one subtraction.
constexpr double rounding = 1e-12;

// Draws every random choice from one seeded engine. The sequence depends on the order of the
// calls, so adding or dropping one draw changes all gestures after it. The standard leaves the
// distributions' algorithms open, so another standard library may give other gestures for the same
// seed.
class Gestures {
  public:
    explicit Gestures(std::uint64_t seed) : random_(seed) {}

    double unit() { return std::uniform_real_distribution<double>(0, 1)(random_); }
    // The distribution includes both its ends, hence n - 1. n must be at least 1, since 0 would
    // wrap round to the largest size.
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    bool chance(double p) { return unit() < p; }

    double photoAspect() {
        static const double odd[] = {0,       k_nan, -1,    1e-300,  1e-9,       0.0001,
                                     0.00005, 1e9,   1e300, largest, k_infinity, -k_infinity};
        // A quarter of the aspects are degenerate: zero, negative, not a number, infinite or near
        // the limits of a double.
        if (chance(0.25)) return odd[below(std::size(odd))];
        // The exponent is uniform, so wide and tall photos are equally likely; the aspects run
        // from about 0.05 (e to the -3) to about 20 (e to the 3).
        return std::exp(std::uniform_real_distribution<double>(-3, 3)(random_));
    }

    double delta() {
        static const double odd[] = {k_nan, k_infinity, -k_infinity, 1e300, -1e300, 0, 1e-15};
        if (chance(0.05)) return odd[below(std::size(odd))];
        // The photo is 1 wide and 1 high, so moves of up to 1.5 carry an edge past its opposite
        // and out of the photo.
        return std::uniform_real_distribution<double>(-1.5, 1.5)(random_);
    }

    // A crop inside the photo: ordinary, tiny, flat, or the whole photo.
    QRectF rect() {
        // A fifth of the sides are 0, a fifth lie below 0.03 and so on both sides of the 0.02
        // minimum, a fifth fill the photo, and the rest are arbitrary.
        const auto size = [&] {
            switch (below(5)) {
                case 0:
                    return 0.0;
                case 1:
                    return unit() * 0.03;
                case 2:
                    return 1.0;
                default:
                    return unit();
            }
        };
        const double w = size(), h = size();
        // The position is drawn from the room the size leaves: a width of 0.4 puts x below 0.6, so
        // the crop starts inside the photo.
        return {unit() * (1 - w), unit() * (1 - h), w, h};
    }

    Edges edges() {
        static const Edges handles[] = {Edges{Edges::left, Edges::top},
                                        Edges{Edges::right, Edges::top},
                                        Edges{Edges::left, Edges::bottom},
                                        Edges{Edges::right, Edges::bottom},
                                        Edges::left,
                                        Edges::right,
                                        Edges::top,
                                        Edges::bottom,
                                        Edges::move};
        // One gesture in ten takes any number from 0 to 31 as its edges, whether or not a handle
        // stands for it.
        if (chance(0.1)) return Edges(static_cast<std::int64_t>(below(32)));
        return handles[below(std::size(handles))];
    }

    CropProportion proportion() {
        const bool portrait = chance(0.5);
        switch (below(4)) {
            case 0:
                return CropProportion(Kind::free(), portrait);
            case 1:
                return CropProportion(Kind::original(), portrait);
            case 2: {
                const auto& offered = CropProportion::offered();
                return CropProportion(offered[below(offered.size())], portrait);
            }
            default: {
                // A custom ratio as entered, extreme ones included.
                static const double sides[] = {1e-300, 1e-9, 0.5, 1.85, 3, 1e9, 1e300, largest};
                const auto entered = CropProportion::fromSize(sides[below(std::size(sides))],
                                                              sides[below(std::size(sides))]);
                // Falls back to a free crop if the two sides give no proportion.
                return entered ? *entered : CropProportion::free();
            }
        }
    }

  private:
    std::mt19937_64 random_;
};

::testing::AssertionResult sound(const CropEdit& crop) {
    const QRectF& r = crop.rect;
    std::ostringstream shown;
    shown << ::testing::PrintToString(r);
    // Finiteness is checked first because every comparison with not a number is false: such a
    // rectangle would pass the range check below as if it lay inside.
    for (double n : {r.x(), r.y(), r.width(), r.height(), crop.angle, crop.proportion.kind.width(),
                     crop.proportion.kind.height()}) {
        if (!std::isfinite(n))
            return ::testing::AssertionFailure() << "not finite: " << shown.str();
    }
    for (const auto& [key, value] : crop.perspective) {
        if (!std::isfinite(value)) return ::testing::AssertionFailure() << key << " not finite";
    }
    // Left and top edges must hold exactly; only the right and bottom ones, which come from a
    // subtraction, get the rounding allowance.
    if (r.x() < 0 || r.y() < 0 || r.width() < 0 || r.height() < 0 || r.width() > 1 ||
        r.height() > 1 || r.x() > 1 - r.width() + rounding || r.y() > 1 - r.height() + rounding) {
        return ::testing::AssertionFailure() << "outside the photo: " << shown.str();
    }
    return ::testing::AssertionSuccess();
}

TEST(CropRandomTest, GesturesKeepTheCropInsideAndFinite) {
    Gestures gestures(20261228);
    CropEdit crop;
    for (int step = 0; step < 10000; ++step) {
        // A fresh crop every 250 steps gives 40 starts in all. In between the gestures build on
        // each other, so states only a long sequence reaches are covered too.
        if (step % 250 == 0) {
            crop.rect = gestures.rect();
            crop.proportion = gestures.proportion();
            // Checks the start itself, so that a bad random crop is not blamed on the first
            // gesture.
            ASSERT_TRUE(sound(crop)) << "start of step " << step;
        }
        const CropEdit before = crop;
        const double aspect = gestures.photoAspect();
        switch (gestures.below(3)) {
            case 0: {
                const Edges edges = gestures.edges();
                const double dx = gestures.delta(), dy = gestures.delta();
                crop.drag(edges, dx, dy, aspect);
                const QRectF& from = before.rect;
                // The minimum size is promised only when an edge is dragged, the proportion gives
                // no ratio for this aspect, and the crop was not already smaller. A crop that
                // starts 0.01 wide is therefore held only to the general rule after the switch.
                const bool promised = edges != Edges::move && !crop.proportion.ratio(aspect) &&
                                      from.width() >= 0.02 - rounding &&
                                      from.height() >= 0.02 - rounding;
                if (promised) {
                    ASSERT_GE(crop.rect.width(), 0.02 - rounding)
                        << "step " << step << " from " << ::testing::PrintToString(from);
                    ASSERT_GE(crop.rect.height(), 0.02 - rounding)
                        << "step " << step << " from " << ::testing::PrintToString(from);
                }
                break;
            }
            case 1:
                crop.apply(gestures.proportion(), aspect);
                break;
            default:
                crop.turn(aspect);
                break;
        }
        // Checked after every gesture, so the failure names the first step that broke the crop,
        // with its aspect and the rectangle before it.
        ASSERT_TRUE(sound(crop)) << "step " << step << " at aspect " << aspect << " from "
                                 << ::testing::PrintToString(before.rect);
        // Compared exactly: dragging, applying a proportion and turning must leave the angle and
        // the perspective untouched, not merely close.
        ASSERT_EQ(crop.angle, before.angle);
        ASSERT_EQ(crop.perspective, before.perspective);
    }
}

}  // namespace
}  // namespace palomir::develop
