/*
 * Checks the crop geometry as a value, without a backend or event loop: reading it from adjustment
 * states, writing it back, comparing it, and changing it by dragging, applying a proportion and
 * turning. Rectangles are fractions of the photo's width and height, while the stored edges are
 * percentages and proportions are ratios of pixels. The photo's aspect therefore has to be passed
 * to the operations that handle proportions. Most tables run a crop built by cropAt() or state()
 * through one operation and compare the rectangle within a small rounding allowance; the
 * comparison tests are exact.
 */
#include "palomir/develop/crop_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "qt_printers.hpp"
#include "special_numbers.hpp"

namespace palomir::develop {
namespace {

using Edges = CropEdit::Edges;
using Kind = CropProportion::Kind;

using palomir::testing::k_nan;

// Equal up to the rounding of the few operations on the way.
void expectRect(const QRectF& actual, const QRectF& expected) {
    // Expected values such as 0.7 - 1.0 / 3 are not exact in binary, so results are compared with
    // a margin far below one pixel of a photo.
    constexpr double rounding = 1e-12;
    const std::string shown = ::testing::PrintToString(actual);
    EXPECT_NEAR(actual.x(), expected.x(), rounding) << "x of " << shown;
    EXPECT_NEAR(actual.y(), expected.y(), rounding) << "y of " << shown;
    EXPECT_NEAR(actual.width(), expected.width(), rounding) << "width of " << shown;
    EXPECT_NEAR(actual.height(), expected.height(), rounding) << "height of " << shown;
}

// Builds an enabled state in which all given parameters are numbers. Keys not listed stay absent,
// which the crop reads differently from a stored zero.
palomir::v1::AdjustmentState state(const std::map<std::string, double>& numbers) {
    palomir::v1::AdjustmentState result;
    result.set_enabled(true);
    for (const auto& [key, number] : numbers)
        (*result.mutable_parameters())[key].set_number(number);
    return result;
}

CropEdit cropAt(const QRectF& rect, const CropProportion& proportion = CropProportion::free()) {
    CropEdit crop;
    crop.rect = rect;
    crop.proportion = proportion;
    return crop;
}

// The three keys a crop holds even when no perspective state exists.
const std::map<std::string, double> neutralPerspective{
    {"vertical", 0}, {"horizontal", 0}, {"aspect", 0}};

TEST(CropEditTest, EdgesHaveTheirBitsAndSetAlgebra) {
    EXPECT_EQ(Edges::left.rawValue(), 1);
    EXPECT_EQ(Edges::right.rawValue(), 2);
    EXPECT_EQ(Edges::top.rawValue(), 4);
    EXPECT_EQ(Edges::bottom.rawValue(), 8);
    EXPECT_EQ(Edges::move.rawValue(), 16);

    const Edges topLeft{Edges::left, Edges::top};
    EXPECT_EQ(topLeft.rawValue(), 5);
    EXPECT_EQ(topLeft, Edges::left | Edges::top);
    EXPECT_EQ((topLeft & Edges{Edges::top, Edges::bottom}), Edges::top);
    // Top is in both sets and cancels: 5 ^ 6 = 3, which is left and right.
    EXPECT_EQ((topLeft ^ Edges{Edges::top, Edges::right}), (Edges{Edges::left, Edges::right}));
    EXPECT_EQ(topLeft - Edges::top, Edges::left);
    EXPECT_TRUE(Edges::left.isSubset(topLeft));
    EXPECT_FALSE(topLeft.isSubset(Edges::left));
    EXPECT_TRUE(topLeft.isSuperset(Edges::top));
    // The empty set is contained in any set, so contains() alone does not show that an edge is
    // being dragged.
    EXPECT_TRUE(topLeft.contains(Edges{}));
    EXPECT_TRUE(Edges{}.isEmpty());
    EXPECT_TRUE((topLeft & Edges::bottom).isEmpty());
    EXPECT_FALSE(topLeft.isEmpty());
    EXPECT_EQ(Edges(16), Edges::move);

    Edges edges = Edges::right;
    edges |= Edges::bottom;
    EXPECT_EQ(edges.rawValue(), 10);
    edges -= Edges::right;
    EXPECT_EQ(edges, Edges::bottom);
    edges ^= Edges::bottom;
    EXPECT_TRUE(edges.isEmpty());
}

TEST(CropEditTest, WithoutStatesIsTheWholePhoto) {
    // Null pointers stand for absent states and give the same value as the default constructor.
    const CropEdit crop(nullptr, nullptr);
    EXPECT_EQ(crop.rect, QRectF(0, 0, 1, 1));
    EXPECT_EQ(crop.angle, 0);
    EXPECT_EQ(crop.proportion, CropProportion(Kind::free(), false));
    EXPECT_EQ(crop.perspective, neutralPerspective);
    EXPECT_TRUE(crop == CropEdit());
}

struct ReadCase {
    const char* name;
    std::optional<palomir::v1::AdjustmentState> cropRotate;
    QRectF rect;
    double angle;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadCropTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadCropTest, FromTheDocument) {
    const ReadCase& c = GetParam();
    // The pointer refers into the test parameter's optional, or is null for a case without a
    // state.
    const CropEdit crop(c.cropRotate ? &*c.cropRotate : nullptr, nullptr);
    expectRect(crop.rect, c.rect);
    EXPECT_EQ(crop.angle, c.angle);
    EXPECT_EQ(crop.proportion, CropProportion::free());
    EXPECT_EQ(crop.perspective, neutralPerspective);
}

// Replaces the number under the key by an enumeration value, so the key is present but holds no
// number.
palomir::v1::AdjustmentState withEnumeration(palomir::v1::AdjustmentState s, const char* key) {
    (*s.mutable_parameters())[key].set_enumeration("free");
    return s;
}

palomir::v1::AdjustmentState disabled(palomir::v1::AdjustmentState s) {
    s.set_enabled(false);
    return s;
}

// Stored edges are percentages: left 10 and right 60 give x 0.1 and width 0.5. Crossed or equal
// edges keep the left or top and get the minimum extent 0.02. A missing right edge counts as 100,
// but one that is not finite or not a number counts as 0, so with left 10 the width falls to 0.02.
// The origin is not pulled back: left 100 gives x 1, and the minimum width then reaches past the
// photo.
INSTANTIATE_TEST_SUITE_P(
    States, ReadCropTest,
    ::testing::Values(
        ReadCase{"edges",
                 state({{"crop_left", 10},
                        {"crop_top", 20},
                        {"crop_right", 60},
                        {"crop_bottom", 50},
                        {"angle", 1.5}}),
                 QRectF(0.1, 0.2, 0.5, 0.3), 1.5},
        ReadCase{
            "crossedEdgesKeepTheMinimum",
            state({{"crop_left", 50}, {"crop_right", 40}, {"crop_top", 30}, {"crop_bottom", 30}}),
            QRectF(0.5, 0.3, 0.02, 0.02), 0},
        ReadCase{"missingKeysKeepTheWholePhoto", state({{"crop_left", 10}}), QRectF(0.1, 0, 0.9, 1),
                 0},
        ReadCase{"emptyState", state({}), QRectF(0, 0, 1, 1), 0},
        ReadCase{"enabledNotConsulted", disabled(state({{"crop_top", 25}, {"angle", -3}})),
                 QRectF(0, 0.25, 1, 0.75), -3},
        ReadCase{"enumerationReadsAsZero",
                 withEnumeration(state({{"crop_left", 10}, {"fit", 0}}), "crop_right"),
                 QRectF(0.1, 0, 0.02, 1), 0},
        ReadCase{"notFiniteReadsAsZero",
                 state({{"crop_left", k_nan},
                        {"crop_right", std::numeric_limits<double>::infinity()},
                        {"angle", k_nan}}),
                 QRectF(0, 0, 0.02, 1), 0},
        ReadCase{"originNotClamped", state({{"crop_left", 100}, {"crop_right", 100}}),
                 QRectF(1, 0, 0.02, 1), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CropEditTest, ReadsExactlyThreePerspectiveValues) {
    const auto perspective = state({{"vertical", 12.5}, {"aspect", -40}, {"other", 9}});
    const CropEdit crop(nullptr, &perspective);
    EXPECT_EQ(crop.rect, QRectF(0, 0, 1, 1));
    // The missing horizontal is filled in as 0 and the unknown key is left out.
    EXPECT_EQ(crop.perspective, (std::map<std::string, double>{
                                    {"vertical", 12.5}, {"horizontal", 0}, {"aspect", -40}}));
}

TEST(CropEditTest, CropValuesInTheirOrder) {
    CropEdit crop = cropAt(QRectF(0.1, 0.2, 0.5, 0.3));
    crop.angle = 1.5;
    const auto values = crop.cropValues();
    // The order is part of the expectation, so the values come as a sequence of pairs. Right and
    // bottom are sums, not sizes: 0.1 + 0.5 gives 60 and 0.2 + 0.3 gives 50.
    const std::vector<std::string> ids{"crop_left", "crop_top", "crop_right", "crop_bottom",
                                       "angle"};
    const std::vector<double> numbers{10, 20, 60, 50, 1.5};
    ASSERT_EQ(values.size(), ids.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].first, ids[i]);
        EXPECT_DOUBLE_EQ(values[i].second, numbers[i]) << ids[i];
    }
}

TEST(CropEditTest, ReadingBackWhatIsStoredGivesTheSameGeometry) {
    // These fractions are exact in binary, and so are their percentages, such as 12.5 and 62.5.
    // That lets the round trip be checked with hasSameGeometry(), which allows no rounding.
    CropEdit crop = cropAt(QRectF(0.125, 0.25, 0.5, 0.375));
    crop.angle = -7.25;
    crop.perspective = {{"vertical", 3}, {"horizontal", -2}, {"aspect", 1}};
    const auto values = crop.cropValues();
    const auto cropRotate = state(std::map<std::string, double>(values.begin(), values.end()));
    const auto perspective = state(crop.perspectiveValues());
    EXPECT_TRUE(CropEdit(&cropRotate, &perspective).hasSameGeometry(crop));
}

TEST(CropEditTest, PerspectiveValuesWriteOnlyTheThreeKeys) {
    CropEdit crop;
    // The map can hold keys it should not and lack ones it should; writing drops skew and fills in
    // the other two with 0.
    crop.perspective = {{"vertical", 4}, {"skew", 7}};
    EXPECT_EQ(crop.perspectiveValues(),
              (std::map<std::string, double>{{"vertical", 4}, {"horizontal", 0}, {"aspect", 0}}));
}

TEST(CropEditTest, ComparisonsAreExact) {
    const CropEdit crop = cropAt(QRectF(0.1, 0.2, 0.5, 0.3));
    CropEdit nudged = crop;
    // moveLeft() shifts the rectangle and keeps its width, so only x differs.
    nudged.rect.moveLeft(0.1 + 1e-12);
    EXPECT_FALSE(nudged == crop);
    EXPECT_FALSE(nudged.hasSameGeometry(crop));
    nudged = crop;
    nudged.rect.setHeight(0.3 + 1e-12);
    EXPECT_FALSE(nudged == crop);
    // A step that Qt's own comparison does not see still counts.
    nudged = crop;
    nudged.rect.moveTop(0.2 + 1e-15);
    // Proves the premise first: QRectF's own comparison is tolerant and calls these equal, so the
    // crop's comparison cannot be resting on it.
    ASSERT_TRUE(nudged.rect == crop.rect);
    EXPECT_FALSE(nudged == crop);

    CropEdit otherProportion = crop;
    otherProportion.proportion = CropProportion(Kind::ratio(3, 2), true);
    // The proportion constrains later edits but does not change which part of the photo is shown,
    // so it counts for equality and not for geometry.
    EXPECT_TRUE(otherProportion.hasSameGeometry(crop));
    EXPECT_FALSE(otherProportion == crop);

    CropEdit turned = crop;
    turned.angle = 1e-12;
    EXPECT_FALSE(turned.hasSameGeometry(crop));
    CropEdit warped = crop;
    warped.perspective["aspect"] = 1e-12;
    EXPECT_FALSE(warped.hasSameGeometry(crop));
}

// Moving the rectangle or choosing another proportion leaves the warp as it is; a change of angle
// or of a perspective value does not. With nothing to compare against, the warp counts as
// different.
TEST(CropEditTest, WarpDiffersOnlyByAngleOrPerspective) {
    const CropEdit crop = cropAt(QRectF(0.1, 0.2, 0.5, 0.3));
    EXPECT_TRUE(crop.warpDiffers(std::nullopt));
    EXPECT_FALSE(crop.warpDiffers(crop));
    CropEdit moved = cropAt(QRectF(0.3, 0.2, 0.5, 0.3), CropProportion(Kind::ratio(1, 1)));
    EXPECT_FALSE(crop.warpDiffers(moved));
    CropEdit turned = crop;
    turned.angle = 0.5;
    EXPECT_TRUE(crop.warpDiffers(turned));
    CropEdit warped = crop;
    warped.perspective["vertical"] = -1;
    EXPECT_TRUE(crop.warpDiffers(warped));
}

TEST(CropEditTest, PixelAspect) {
    // The width is measured in photo heights: 0.5 * 1.5 = 0.75. Divided by the height 0.25 this
    // gives the pixel ratio 3.
    const auto aspect = cropAt(QRectF(0, 0, 0.5, 0.25)).pixelAspect(1.5);
    EXPECT_DOUBLE_EQ(aspect.ratio, 3);
    EXPECT_DOUBLE_EQ(aspect.width, 0.75);
    // A flat crop divides by the floor.
    const auto flat = cropAt(QRectF(0, 0.5, 0.5, 0)).pixelAspect(2);
    // The width is 0.5 * 2 = 1, so a ratio of 10000 means that a height of 0 was replaced by
    // 0.0001.
    EXPECT_DOUBLE_EQ(flat.ratio, 10000);
    EXPECT_DOUBLE_EQ(flat.width, 1);
}

struct DragCase {
    const char* name;
    QRectF start;
    CropProportion proportion;
    Edges edges;
    // Steps are fractions of the photo's width and height, like the rectangle itself, and not
    // pixels.
    double dx;
    double dy;
    QRectF expected;
};

void PrintTo(const DragCase& c, std::ostream* out) { *out << c.name; }

class DragTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragTest, MovesTheEdges) {
    const DragCase& c = GetParam();
    CropEdit crop = cropAt(c.start, c.proportion);
    // The photo aspect is 1.5 in all drag cases, which is what makes a 3:2 proportion equal to
    // width = height in fractions.
    crop.drag(c.edges, c.dx, c.dy, 1.5);
    expectRect(crop.rect, c.expected);
    EXPECT_EQ(crop.proportion, c.proportion);
}

// Spans 0.2 to 0.7 both ways, with its centre at 0.45, so there is room to hit a photo border and
// the opposite edge in either direction.
const QRectF middle(0.2, 0.2, 0.5, 0.5);
const CropProportion none = CropProportion::free();
// On the 1.5 photo a square has width = height / 1.5 in fractions. Dragging the left edge of the
// middle crop by -0.1 gives a box of 0.6 by 0.5; the largest square in it is 1/3 by 0.5, and it
// keeps the right edge at 0.7.
const CropProportion square(Kind::ratio(1, 1));
// Here the fractions are equal. From 0.3 to 0.7 both ways, dragging the top left by (-0.2, -0.1)
// gives a box of 0.6 by 0.5, which fits 0.5 by 0.5 held at the corner (0.7, 0.7).
const CropProportion threeTwo(Kind::ratio(3, 2));

// A step along an axis without a dragged edge is ignored. Move counts only on its own: together
// with an edge, the edge moves and the rest stays. Moving shifts the crop without refitting it, so
// a crop that does not match its proportion keeps its size. A single dragged edge centres the
// fitted crop on the other axis: the portrait case narrows 0.8 to a height of 0.675 about y 0.5. A
// NaN step counts as 0 on its own axis and leaves the other step working.
INSTANTIATE_TEST_SUITE_P(
    Handles, DragTest,
    ::testing::Values(
        // Free: each handle moves its edges, inside the photo, 0.02 apart.
        DragCase{"leftStopsAtThePhoto", middle, none, Edges::left, -0.5, 0,
                 QRectF(0, 0.2, 0.7, 0.5)},
        DragCase{"leftStopsShortOfTheRight", middle, none, Edges::left, 1, 0,
                 QRectF(0.68, 0.2, 0.02, 0.5)},
        DragCase{"right", middle, none, Edges::right, 0.1, 0.3, QRectF(0.2, 0.2, 0.6, 0.5)},
        DragCase{"rightStopsAtThePhoto", middle, none, Edges::right, 1, 0,
                 QRectF(0.2, 0.2, 0.8, 0.5)},
        DragCase{"rightStopsShortOfTheLeft", middle, none, Edges::right, -1, 0,
                 QRectF(0.2, 0.2, 0.02, 0.5)},
        DragCase{"top", middle, none, Edges::top, 0.3, -0.1, QRectF(0.2, 0.1, 0.5, 0.6)},
        DragCase{"topStopsShortOfTheBottom", middle, none, Edges::top, 0, 2,
                 QRectF(0.2, 0.68, 0.5, 0.02)},
        DragCase{"bottomStopsAtThePhoto", middle, none, Edges::bottom, 0, 0.5,
                 QRectF(0.2, 0.2, 0.5, 0.8)},
        DragCase{"bottomStopsShortOfTheTop", middle, none, Edges::bottom, 0, -0.7,
                 QRectF(0.2, 0.2, 0.5, 0.02)},
        DragCase{"topLeft", middle, none, Edges{Edges::left, Edges::top}, -0.1, -0.15,
                 QRectF(0.1, 0.05, 0.6, 0.65)},
        DragCase{"topRight", middle, none, Edges{Edges::right, Edges::top}, 0.1, 0.1,
                 QRectF(0.2, 0.3, 0.6, 0.4)},
        DragCase{"bottomLeft", middle, none, Edges{Edges::left, Edges::bottom}, 0.1, 0.1,
                 QRectF(0.3, 0.2, 0.4, 0.6)},
        DragCase{"bottomRight", middle, none, Edges{Edges::right, Edges::bottom}, -0.1, 0.5,
                 QRectF(0.2, 0.2, 0.4, 0.8)},
        DragCase{"move", QRectF(0.1, 0.1, 0.5, 0.5), none, Edges::move, 0.9, 0.9,
                 QRectF(0.5, 0.5, 0.5, 0.5)},
        DragCase{"moveStopsAtTheOrigin", middle, none, Edges::move, -1, -0.1,
                 QRectF(0, 0.1, 0.5, 0.5)},
        DragCase{"moveWithAnEdgeMovesTheEdge", middle, none, Edges{Edges::move, Edges::left}, -0.1,
                 0.1, QRectF(0.1, 0.2, 0.6, 0.5)},
        DragCase{"noEdges", middle, none, Edges{}, 0.1, 0.1, middle},
        DragCase{"notANumberIsNoStep", middle, none, Edges{Edges::left, Edges::top}, k_nan, -0.1,
                 QRectF(0.2, 0.1, 0.5, 0.6)},
        // A crop already narrower than the minimum stays inside the photo.
        DragCase{"narrowCropStaysInside", QRectF(0, 0.2, 0.01, 0.5), none, Edges::left, -0.5, 0,
                 QRectF(0, 0.2, 0.01, 0.5)},
        DragCase{"narrowCropAtTheRight", QRectF(0.99, 0.2, 0.01, 0.5), none, Edges::right, 0.5, 0,
                 QRectF(0.99, 0.2, 0.01, 0.5)},
        // With a proportion (c = 1 / 1.5 normalised for 1:1, 1 for 3:2), fitted
        // inside and anchored at the dragged edges.
        DragCase{"squareRightKeepsTheLeftEdge", QRectF(0, 0.2, 0.5, 0.6), square, Edges::right, 0.1,
                 0, QRectF(0, 0.2, 0.4, 0.6)},
        DragCase{"squareLeftKeepsTheRightEdge", middle, square, Edges::left, -0.1, 0,
                 QRectF(0.7 - 1.0 / 3, 0.2, 1.0 / 3, 0.5)},
        DragCase{"squareBottomKeepsTheTopEdge", middle, square, Edges::bottom, 0, 0.3,
                 QRectF(0.2, 0.2, 0.5, 0.75)},
        DragCase{"squareTopKeepsTheBottomEdge", middle, square, Edges::top, 0, -0.2,
                 QRectF(0.45 - 0.7 / 3, 0, 1.4 / 3, 0.7)},
        DragCase{"threeTwoTopLeftKeepsTheOppositeCorner", QRectF(0.3, 0.3, 0.4, 0.4), threeTwo,
                 Edges{Edges::left, Edges::top}, -0.2, -0.1, QRectF(0.2, 0.2, 0.5, 0.5)},
        DragCase{"threeTwoBottomRightKeepsTheOppositeCorner", QRectF(0.3, 0.3, 0.2, 0.2), threeTwo,
                 Edges{Edges::right, Edges::bottom}, 0.3, 0.1, QRectF(0.3, 0.3, 0.3, 0.3)},
        DragCase{"threeTwoTopRightKeepsTheOppositeCorner", QRectF(0.3, 0.3, 0.2, 0.2), threeTwo,
                 Edges{Edges::right, Edges::top}, 0.3, -0.1, QRectF(0.3, 0.2, 0.3, 0.3)},
        DragCase{"threeTwoBottomLeftKeepsTheOppositeCorner", QRectF(0.3, 0.3, 0.2, 0.2), threeTwo,
                 Edges{Edges::left, Edges::bottom}, -0.2, 0.1, QRectF(0.2, 0.3, 0.3, 0.3)},
        DragCase{"portraitRightCentresVertically", QRectF(0.1, 0.1, 0.2, 0.8),
                 CropProportion(Kind::ratio(3, 2), true), Edges::right, 0.1, 0,
                 QRectF(0.1, 0.5 - 0.3375, 0.3, 0.675)},
        DragCase{"squareNoEdgesFitsAboutTheCentre", middle, square, Edges{}, 0, 0,
                 QRectF(0.45 - 1.0 / 6, 0.2, 1.0 / 3, 0.5)},
        DragCase{"squareMoveKeepsTheSize", middle, square, Edges::move, 0.5, 0,
                 QRectF(0.5, 0.2, 0.5, 0.5)},
        DragCase{"originalAsThreeTwo", QRectF(0.3, 0.3, 0.2, 0.2), CropProportion(Kind::original()),
                 Edges::bottom, 0, 0.2, QRectF(0.3, 0.3, 0.2, 0.2)}),
    [](const auto& info) { return std::string(info.param.name); });

struct ApplyCase {
    const char* name;
    QRectF start;
    CropProportion proportion;
    double photoAspect;
    QRectF expected;
};

void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

class ApplyTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTest, FitsTheLargestRectangleAboutTheCentre) {
    const ApplyCase& c = GetParam();
    // Starts from a proportion that no case applies, so the check after apply() shows that the new
    // one was really stored.
    CropEdit crop = cropAt(c.start, CropProportion(Kind::ratio(7, 5), true));
    crop.apply(c.proportion, c.photoAspect);
    expectRect(crop.rect, c.expected);
    EXPECT_EQ(crop.proportion, c.proportion);
}

// The full photo leaves no slack, so the fitted size in these cases depends on the proportion and
// the photo aspect alone.
const QRectF whole(0, 0, 1, 1);

// The target ratio is divided by the photo aspect to get fractions. A portrait 3:2 on a 1.5 photo
// is (2/3) / 1.5 = 4/9 wide at full height, so x is 5/18. Unless marked portrait, the original
// proportion puts the longer side across: a photo of 0.75 counts as 4:3, which gives the height
// 0.75 / (4/3) = 0.5625. Fitting happens inside the current rectangle, so a crop never grows here.
INSTANTIATE_TEST_SUITE_P(
    Proportions, ApplyTest,
    ::testing::Values(
        ApplyCase{"freeKeepsTheRectangle", QRectF(0.1, 0.2, 0.3, 0.4), none, 1.5,
                  QRectF(0.1, 0.2, 0.3, 0.4)},
        ApplyCase{"threeTwoOnAThreeTwoPhoto", whole, threeTwo, 1.5, whole},
        ApplyCase{"squareOnAThreeTwoPhoto", whole, square, 1.5, QRectF(1.0 / 6, 0, 2.0 / 3, 1)},
        ApplyCase{"threeTwoPortrait", whole, CropProportion(Kind::ratio(3, 2), true), 1.5,
                  QRectF(5.0 / 18, 0, 4.0 / 9, 1)},
        ApplyCase{"sixteenNine", whole, CropProportion(Kind::ratio(16, 9)), 1.5,
                  QRectF(0, 0.078125, 1, 0.84375)},
        ApplyCase{"original", QRectF(0.2, 0.2, 0.4, 0.6), CropProportion(Kind::original()), 1.5,
                  QRectF(0.2, 0.3, 0.4, 0.4)},
        ApplyCase{"originalPortrait", whole, CropProportion(Kind::original(), true), 1.5,
                  QRectF(5.0 / 18, 0, 4.0 / 9, 1)},
        ApplyCase{"originalOfAPortraitPhoto", whole, CropProportion(Kind::original()), 0.75,
                  QRectF(0, 0.21875, 1, 0.5625)},
        ApplyCase{"customRatio", whole, CropProportion(Kind::ratio(1.85, 1)), 1,
                  QRectF(0, 0.5 - 0.5 / 1.85, 1, 1 / 1.85)},
        ApplyCase{"narrowColumn", QRectF(0, 0, 0.2, 1), square, 1, QRectF(0, 0.4, 0.2, 0.2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CropEditTest, TurningAFixedCropTurnsItsProportion) {
    CropEdit crop = cropAt(whole, threeTwo);
    // The crop is 1.5 by 1 photo heights. Turned, its longer side of 1.5 would be the height, so
    // it shrinks to height 1 and width 2/3, which is 4/9 of the photo's width.
    crop.turn(1.5);
    EXPECT_EQ(crop.proportion, CropProportion(Kind::ratio(3, 2), true));
    expectRect(crop.rect, QRectF(5.0 / 18, 0, 4.0 / 9, 1));
    // And back: the longer side, now the height of 1 photo height, keeps its length.
    crop.turn(1.5);
    EXPECT_EQ(crop.proportion, threeTwo);
    // Two turns restore the proportion but not the size: a width of 1 photo height is 2/3 of the
    // photo's width, and the height follows as 2/3.
    expectRect(crop.rect, QRectF(1.0 / 6, 1.0 / 6, 2.0 / 3, 2.0 / 3));
    EXPECT_DOUBLE_EQ(crop.pixelAspect(1.5).ratio, 1.5);
}

TEST(CropEditTest, TurningTheOriginalProportion) {
    CropEdit crop = cropAt(whole, CropProportion(Kind::original()));
    // The original ratio 2 becomes 1/2. At full height the width is 0.5 photo heights, a quarter
    // of a photo twice as wide as high, centred at x 0.375.
    crop.turn(2);
    EXPECT_EQ(crop.proportion, CropProportion(Kind::original(), true));
    expectRect(crop.rect, QRectF(0.375, 0, 0.25, 1));
}

TEST(CropEditTest, TurningASquareKeepsItsShape) {
    CropEdit crop = cropAt(QRectF(0.25, 0, 0.5, 1), square);
    // At aspect 2 the crop is 1 by 1 in photo heights, so the turn only flips the portrait mark of
    // the proportion and the rectangle stays.
    crop.turn(2);
    EXPECT_EQ(crop.proportion, CropProportion(Kind::ratio(1, 1), true));
    expectRect(crop.rect, QRectF(0.25, 0, 0.5, 1));
}

TEST(CropEditTest, TurningAFreeCropSwapsItsPixelRatio) {
    // The centre is (0.4, 0.25). A turned height of 0.6 about it would start at y -0.05, so the
    // crop is shifted down to 0 and keeps its size.
    CropEdit crop = cropAt(QRectF(0.1, 0.1, 0.6, 0.3));
    crop.turn(1);
    EXPECT_EQ(crop.proportion, CropProportion::free());
    // Pixel ratio 2 becomes 0.5 about the same centre, held inside the photo.
    expectRect(crop.rect, QRectF(0.25, 0, 0.3, 0.6));
    EXPECT_DOUBLE_EQ(crop.pixelAspect(1).ratio, 0.5);
}

// Takes the target pixel ratio and the photo aspect directly, without a crop object. In the second
// call the crop is 0.2 by 1 on a square photo; its longer side 1 becomes the width, ratio 2 makes
// the height 0.5, and the centre (0.5, 0.5) puts the top at 0.25.
TEST(CropEditTest, TurnedRectShrinksToFitThePhoto) {
    // A landscape crop of the whole wide photo turned to 1:2: its longer side
    // of 3 photo heights would be 3 high, so it shrinks to a height of 1.
    expectRect(CropEdit::turnedRect(whole, 0.5, 3), QRectF(0.5 - 1.0 / 12, 0, 1.0 / 6, 1));
    // A ratio of at least 1 keeps the longer side as the width.
    expectRect(CropEdit::turnedRect(QRectF(0.4, 0, 0.2, 1), 2, 1), QRectF(0, 0.25, 1, 0.5));
}

}  // namespace
}  // namespace palomir::develop
