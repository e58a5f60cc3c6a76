#include "palomir/develop/radial_layout.hpp"

#include <gtest/gtest.h>

#include <array>

namespace palomir::develop {
namespace {

RadialLayout layout(const std::array<double, 8>& n) {
    return RadialLayout{QPointF(n[0], n[1]), QTransform(n[2], n[3], n[4], n[5], n[6], n[7])};
}

TEST(RadialLayoutTest, EqualOnlyWhenEveryNumberIsEqual) {
    const std::array<double, 8> base{0.25, 0.5, 1.5, 0.125, -0.25, 1, 0, 0};
    EXPECT_TRUE(layout(base) == layout(base));
    // The centre's two numbers and the transform's six, each changed alone by
    // far less than Qt's fuzzy comparisons notice.
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::array<double, 8> changed = base;
        changed[i] += 1e-12;
        EXPECT_FALSE(layout(base) == layout(changed)) << "number " << i;
    }
}

TEST(RadialLayoutTest, TranslationAloneTellsApart) {
    const RadialLayout a{QPointF(0.5, 0.5), QTransform(1, 0, 0, 1, 0, 0)};
    const RadialLayout b{QPointF(0.5, 0.5), QTransform(1, 0, 0, 1, 0.1, 0)};
    EXPECT_FALSE(a == b);
}

TEST(RadialLayoutTest, OffsetsMapThroughTheLinearPart) {
    // (a, b) is the image of a unit step along the source's x, (c, d) that of
    // a step along its y: an offset (u, v) lands at (a·u + c·v, b·u + d·v).
    const RadialLayout layout{QPointF(0.3, 0.6), QTransform(1, 0.5, 0.25, 1.5, 0, 0)};
    const QPointF drawn = layout.centre + layout.jacobian.map(QPointF(0.1, 0.2));
    EXPECT_DOUBLE_EQ(drawn.x(), 0.3 + 0.1 + 0.05);
    EXPECT_DOUBLE_EQ(drawn.y(), 0.6 + 0.05 + 0.3);
}

}  // namespace
}  // namespace palomir::develop
