// The mask tool's values: kinds and their raw values, starting parts, groups,
// the kind of an existing part, moving a part, new ids and swatch colours.

#include "palomir/develop/mask_values.hpp"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>
#include <set>

#include "palomir/style/symbol_catalog.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using google::protobuf::util::MessageDifferencer;

TEST(MaskValues, KindsRoundTripTheirRawValuesAndHaveTitlesAndDrawings) {
    // Collects the kinds over all groups. A failed insert reveals a kind listed twice, and the
    // size check after the loop reveals one that no group lists.
    std::set<PartKind> grouped;
    for (const PartGroup group : allPartGroups()) {
        for (const PartKind kind : kinds(group)) EXPECT_TRUE(grouped.insert(kind).second);
    }
    EXPECT_EQ(grouped.size(), allPartKinds().size()) << "each kind in exactly one group";
    // Compares vectors, so the order within the group counts as well as its members.
    EXPECT_EQ(kinds(PartGroup::ai), (std::vector<PartKind>{PartKind::subject, PartKind::person,
                                                           PartKind::sky, PartKind::ground}));
    for (const PartKind kind : allPartKinds()) {
        SCOPED_TRACE(rawValue(kind));
        // `partKind` is overloaded: here it reads the raw text back, further down it finds the
        // kind of an existing part.
        EXPECT_EQ(partKind(rawValue(kind)), kind);
        EXPECT_EQ(title(kind).key, QString::fromStdString("develop.mask.kind." + rawValue(kind)));
        EXPECT_TRUE(style::SymbolCatalog::contains(QString::fromStdString(symbolName(kind))));
        const std::optional<v1::SelectionPart> part = defaultPart(kind);
        // A colour range and a picture mask have no starting part, so callers must check the
        // result before using it for an arbitrary kind.
        EXPECT_EQ(part.has_value(), kind != PartKind::colorRange && kind != PartKind::imageMask);
        if (part) {
            EXPECT_EQ(partKind(*part), kind) << "a starting part is of its kind";
            EXPECT_EQ(part->mode(), v1::SELECTION_MODE_ADD);
        }
    }
    EXPECT_EQ(rawValue(PartKind::luminanceRange), "luminanceRange");
    // Raw values match exactly, letter case included, and text that matches none gives no kind
    // instead of a fallback.
    EXPECT_FALSE(partKind(std::string_view("Subject")));
    EXPECT_FALSE(partKind(std::string_view("")));
    v1::SelectionPart unspecified;
    unspecified.mutable_ai_selection()->set_task(v1::AI_SELECTION_TASK_UNSPECIFIED);
    EXPECT_FALSE(partKind(unspecified));
    // A part can carry a task number that has no kind; it must give nothing, just like the
    // unspecified task.
    unspecified.mutable_ai_selection()->set_task(static_cast<v1::AiSelectionTask>(77));
    EXPECT_FALSE(partKind(unspecified));
    EXPECT_FALSE(partKind(v1::SelectionPart()));
}

TEST(MaskValues, MovingAPartShiftsItsPointsAndKeepsEverythingElse) {
    v1::SelectionPart brush;
    brush.set_mode(v1::SELECTION_MODE_SUBTRACT);
    brush.set_invert(true);
    // Two strokes of three points each, so that a move which reached only the first stroke or the
    // first point would show.
    for (int s = 0; s < 2; ++s) {
        v1::BrushStroke* stroke = brush.mutable_brush()->add_strokes();
        stroke->set_id("s" + std::to_string(s));
        stroke->set_radius(0.1);
        for (int p = 0; p < 3; ++p) {
            v1::BrushPoint* point = stroke->add_points();
            point->set_x(0.1 * p);
            point->set_y(0.2 * s);
            point->set_pressure(0.3 + 0.1 * p);
        }
    }
    // Built with the same addition the move is expected to do, which lets the exact comparison
    // below hold. That comparison also covers mode, inversion, ids, radius and pressure.
    v1::SelectionPart expected = brush;
    for (v1::BrushStroke& stroke : *expected.mutable_brush()->mutable_strokes()) {
        for (v1::BrushPoint& point : *stroke.mutable_points()) point.set_x(point.x() + 0.1);
    }
    EXPECT_TRUE(MessageDifferencer::Equals(moved(brush, 0.1, 0), expected));

    struct Case {
        const char* name;
        v1::SelectionPart part;
        v1::SelectionPart expected;
    };
    std::vector<Case> cases;
    {
        // A missing start counts as (0, 0) and is written out as (0.1, -0.2). The end goes from
        // (0.5, 0) to (0.6, -0.2). The negative values show that a move does not hold points
        // inside the photo.
        Case linear{"linear without start", {}, {}};
        linear.part.mutable_linear_gradient()->mutable_end()->set_x(0.5);
        linear.expected.mutable_linear_gradient()->mutable_start()->set_x(0.1);
        linear.expected.mutable_linear_gradient()->mutable_start()->set_y(-0.2);
        linear.expected.mutable_linear_gradient()->mutable_end()->set_x(0.6);
        linear.expected.mutable_linear_gradient()->mutable_end()->set_y(-0.2);
        cases.push_back(linear);
        // The starting centre is (0.5, 0.5), which the move takes to (0.6, 0.3).
        Case radial{"radial", *defaultPart(PartKind::radialGradient),
                    *defaultPart(PartKind::radialGradient)};
        radial.expected.mutable_radial_gradient()->mutable_centre()->set_x(0.6);
        radial.expected.mutable_radial_gradient()->mutable_centre()->set_y(0.3);
        cases.push_back(radial);
        // A picture without a centre counts as centred at (0.5, 0.5), unlike the gradient's
        // missing start, so it also lands on (0.6, 0.3).
        Case picture{"picture without centre", {}, {}};
        picture.part.mutable_image_mask()->set_scale(2);
        picture.expected.mutable_image_mask()->set_scale(2);
        picture.expected.mutable_image_mask()->mutable_centre()->set_x(0.6);
        picture.expected.mutable_image_mask()->mutable_centre()->set_y(0.3);
        cases.push_back(picture);
        // The instance points keep their place, so the expected part is the unmoved one.
        Case ai{"instances stay", {}, {}};
        ai.part.mutable_ai_selection()->add_instances()->set_x(0.4);
        ai.expected = ai.part;
        cases.push_back(ai);
        Case range{"luminance", *defaultPart(PartKind::luminanceRange),
                   *defaultPart(PartKind::luminanceRange)};
        cases.push_back(range);
    }
    // Every case moves by (0.1, -0.2).
    for (const Case& c : cases) {
        // Approximate, because a sum such as 0.5 + 0.1 may differ from the written literal in its
        // last bits.
        EXPECT_TRUE(MessageDifferencer::ApproximatelyEquals(moved(c.part, 0.1, -0.2), c.expected))
            << c.name;
    }
}

TEST(MaskValues, NewIdsAreMaskAndEightLowerCaseHexDigits) {
    const QRegularExpression shape(QStringLiteral("^mask-[0-9a-f]{8}$"));
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = newMaskID();
        EXPECT_TRUE(shape.match(QString::fromStdString(id)).hasMatch()) << id;
        seen.insert(id);
    }
    // The set drops repeats, so up to nine repeated ids among the 200 still pass.
    EXPECT_GT(seen.size(), 190u);
}

TEST(MaskValues, SwatchesShowHueAtFullBrightness) {
    struct Case {
        double r, g, b;
        double er, eg, eb;
    };
    // (1, 1, 1): each row of the matrix sums to 1 within its rounding.
    const double white = 1.0;
    // Black stays black, as there is no largest channel to divide by, and (4, 4, 4) gives the same
    // swatch as (1, 1, 1) because only the ratios count.
    const std::vector<Case> cases{
        {0, 0, 0, 0, 0, 0},
        {1, 1, 1, white, white, white},
        {4, 4, 4, white, white, white},
        // Working green: red' negative, clamped; green' the largest.
        {0, 1, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        v1::WorkingColor color;
        color.set_red(c.r);
        color.set_green(c.g);
        color.set_blue(c.b);
        const std::array<double, 3> got = swatch(color);
        EXPECT_NEAR(got[0], c.er, 2e-3) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(got[1], c.eg, 2e-3);
        // Picks out the green row alone. A clamped channel is exactly 0, so no tolerance is needed
        // there.
        if (c.g == 1 && c.r == 0) {
            // blue' = -0.1006 is clamped too.
            EXPECT_EQ(got[2], 0);
        } else {
            EXPECT_NEAR(got[2], c.eb, 2e-3);
        }
    }
    v1::WorkingColor dim;
    dim.set_red(0.02);
    dim.set_green(0.01);
    dim.set_blue(0.01);
    const std::array<double, 3> got = swatch(dim);
    EXPECT_DOUBLE_EQ(got[0], 1.0) << "the largest is normalised to full brightness";
    // Green over red after the matrix: 0.008754 / 0.026606, about 0.329. The division comes before
    // the transfer curve; doing it afterwards would give another colour.
    const double g = (-0.1246 * 0.02 + 1.1329 * 0.01 - 0.0083 * 0.01) /
                     (1.6605 * 0.02 - 0.5876 * 0.01 - 0.0728 * 0.01);
    // The power part of the sRGB curve, which applies since 0.329 lies well above the linear part
    // near black; the result is about 0.609.
    EXPECT_NEAR(got[1], 1.055 * std::pow(g, 1 / 2.4) - 0.055, 1e-12);
}

}  // namespace
}  // namespace palomir::develop
