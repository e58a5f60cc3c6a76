/*
 * Checks how lookup tables are validated, uploaded to the device and paired with an amount before
 * a node may use them. A synthetic table is built, sometimes damaged in one place, and handed to
 * validate_lut_table or make_lut_resource. Refusals are compared as whole errors, so the argument,
 * the reason and the closing phrase must all agree. Resources that succeed then serve the checks
 * of is_rendering_table and lut_data.
 */
#include "palomir/operators/lut_resource.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "operator_rig.hpp"

namespace palomir::operators {
namespace {

using color::LutEncoding;

constexpr float k_inf = std::numeric_limits<float>::infinity();

// The values cycle through 0, 1/6 and so on up to 1. The cycle of seven is no multiple of three,
// so the channels of one entry differ and a swapped or shifted channel shows. A dimension other
// than 1 is counted as a cube: table(2, 17) holds 4913 entries and table(7, 0) none.
io::Lut3D table(std::uint32_t dimension, std::uint32_t size) {
    io::Lut3D t;
    t.dimension = dimension;
    t.size = size;
    const std::size_t entries = dimension == 1 ? size : std::size_t{size} * size * size;
    t.values.resize(3 * entries);
    for (std::size_t i = 0; i < t.values.size(); ++i)
        t.values[i] = static_cast<float>(i % 7) / 6.0f;
    t.title = "test";
    return t;
}

// Validation, make_lut_resource and lut_data share this closing phrase, so a change of wording
// there has to be made here too.
Error refusal(const char* argument, std::string reason) {
    return invalid_argument(argument, std::move(reason), "the lookup table cannot be applied");
}

// Sizes sit on both sides of their limits: 65 and 66 for a cube, 65536 and 65537 for curves. A
// cube of size 2 needs 3 * 8 = 24 values, so both 25 and 23 are refused.
TEST(LutTables, ValidatesKindSizeValuesDomainsAndDirection) {
    using Change = void (*)(io::Lut3D&);
    const struct {
        std::uint32_t dimension;
        std::uint32_t size;
        Change change;
        LutEncoding input;
        LutEncoding output;
        const char* argument;
        const char* reason;  // empty: valid
    } cases[] = {
        {3, 65, nullptr, LutEncoding::acescct, LutEncoding::srgb, "", ""},
        {1, 65536, nullptr, LutEncoding::arri_logc3, LutEncoding::rec709, "", ""},
        {3, 2, nullptr, LutEncoding::srgb, LutEncoding::srgb, "", ""},
        {3, 66, nullptr, LutEncoding::acescct, LutEncoding::srgb, "table",
         "the size is not from 2 to 65"},
        {1, 65537, nullptr, LutEncoding::acescct, LutEncoding::srgb, "table",
         "the size is not from 2 to 65536"},
        {1, 1, nullptr, LutEncoding::acescct, LutEncoding::srgb, "table",
         "the size is not from 2 to 65536"},
        {2, 17, nullptr, LutEncoding::acescct, LutEncoding::srgb, "table",
         "the table is neither curves nor a cube"},
        {3, 2, [](io::Lut3D& t) { t.values.push_back(0.5f); }, LutEncoding::acescct,
         LutEncoding::srgb, "table", "the table does not hold one RGB value per entry"},
        {3, 2, [](io::Lut3D& t) { t.values.resize(23); }, LutEncoding::acescct, LutEncoding::srgb,
         "table", "the table does not hold one RGB value per entry"},
        {3, 2, [](io::Lut3D& t) { t.values[5] = std::nanf(""); }, LutEncoding::acescct,
         LutEncoding::srgb, "table", "a value is not finite"},
        {1, 4, [](io::Lut3D& t) { t.values[0] = -k_inf; }, LutEncoding::acescct, LutEncoding::srgb,
         "table", "a value is not finite"},
        {3, 2, [](io::Lut3D& t) { t.domain_max[1] = t.domain_min[1]; }, LutEncoding::acescct,
         LutEncoding::srgb, "table",
         "a domain is not finite or its maximum is not above its minimum"},
        {3, 2,
         [](io::Lut3D& t) {
             t.domain_min = {1.0f, 0.0f, 2.0f};
         },
         LutEncoding::acescct, LutEncoding::srgb, "table",
         "a domain is not finite or its maximum is not above its minimum"},
        {3, 2, [](io::Lut3D& t) { t.domain_max[2] = k_inf; }, LutEncoding::acescct,
         LutEncoding::srgb, "table",
         "a domain is not finite or its maximum is not above its minimum"},
        {3, 2, nullptr, LutEncoding::srgb, LutEncoding::acescct, "output",
         "a table from display-referred to scene-referred values has no place in the pipeline"},
    };
    for (const auto& c : cases) {
        io::Lut3D t = table(c.dimension, c.size);
        if (c.change != nullptr) c.change(t);
        const Status status = validate_lut_table(t, c.input, c.output);
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(status.ok())
                << c.dimension << "/" << c.size << ": " << describe_error(status.error());
        } else {
            // This stops the test on a valid status, because the next line reads the error.
            ASSERT_FALSE(status.ok()) << c.reason;
            EXPECT_EQ(status.error(), refusal(c.argument, c.reason));
        }
    }
}

TEST(LutResources, UploadEveryEntryAsFourFloats) {
    palomir::testing::OperatorRig rig;
    io::Lut3D t = table(3, 3);
    // Copied first, since the table is moved into the resource below and t can no longer serve for
    // the comparison.
    const std::vector<float> values = t.values;
    Result<std::shared_ptr<const LutResource>> made = make_lut_resource(
        rig.device(), "look-1", std::move(t), LutEncoding::acescct, LutEncoding::srgb);
    ASSERT_TRUE(made.ok()) << describe_error(made.error());
    const LutResource& resource = **made;
    EXPECT_EQ(resource.id, "look-1");
    EXPECT_EQ(resource.table.values, values);
    EXPECT_EQ(resource.table.title, "test");
    EXPECT_EQ(resource.buffer.name(), "lut look-1");
    // A 3 x 3 x 3 cube has 27 entries of four floats, 432 bytes in all. A mismatch must end the
    // test here, because the memcpy takes its length from the buffer and writes into a vector of
    // exactly that size.
    ASSERT_EQ(resource.buffer.size(), 27u * 16u);
    std::vector<float> uploaded(27 * 4);
    std::memcpy(uploaded.data(), resource.buffer.bytes().data(), resource.buffer.size());
    // Entry 13 reads values 39 to 41 and lands in floats 52 to 54; float 55 is padding and must be
    // 0.
    for (std::size_t e = 0; e < 27; ++e) {
        EXPECT_EQ(uploaded[4 * e], values[3 * e]);
        EXPECT_EQ(uploaded[4 * e + 1], values[3 * e + 1]);
        EXPECT_EQ(uploaded[4 * e + 2], values[3 * e + 2]);
        EXPECT_EQ(uploaded[4 * e + 3], 0.0f);
    }
    EXPECT_TRUE(is_rendering_table(resource));
}

// Both calls pass a table of dimension 7 without values, so the table alone would be refused. Only
// the identifier differs, and the first refusal shows which check comes first.
TEST(LutResources, TheIdentifierIsCheckedBeforeTheTable) {
    palomir::testing::OperatorRig rig;
    EXPECT_EQ(make_lut_resource(rig.device(), "", table(7, 0), LutEncoding::srgb, LutEncoding::srgb)
                  .error(),
              refusal("id", "the table has no identifier"));
    EXPECT_EQ(
        make_lut_resource(rig.device(), "x", table(7, 0), LutEncoding::srgb, LutEncoding::srgb)
            .error(),
        refusal("table", "the table is neither curves nor a cube"));
}

// The rows are the pairings that validation lets through: scene to display, display to display and
// scene to scene. Display to scene has no row, since such a table never becomes a resource.
TEST(LutResources, OnlySceneToDisplayTablesRender) {
    palomir::testing::OperatorRig rig;
    const struct {
        LutEncoding input;
        LutEncoding output;
        bool rendering;
    } cases[] = {
        {LutEncoding::acescct, LutEncoding::rec709, true},
        {LutEncoding::srgb, LutEncoding::display_p3, false},
        {LutEncoding::arri_logc3, LutEncoding::acescct, false},
    };
    for (const auto& c : cases) {
        const auto made = make_lut_resource(rig.device(), "t", table(1, 16), c.input, c.output);
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(is_rendering_table(**made), c.rendering);
    }
}

// 1.0 passes and 1.0000001 fails, so the upper bound is inclusive, while 0.0 fails, so the lower
// one is not. A NaN compares false with every number, so the check has to accept what lies in the
// range instead of rejecting what lies beyond it.
TEST(LutData, NeedsATableAndAnAmountUpTo1) {
    palomir::testing::OperatorRig rig;
    const auto made =
        make_lut_resource(rig.device(), "t", table(1, 16), LutEncoding::acescct, LutEncoding::srgb);
    ASSERT_TRUE(made.ok());
    const Result<LutData> data = lut_data(*made, 1.0);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->lut, *made);
    EXPECT_EQ(data->amount, 1.0);
    EXPECT_EQ(lut_data(nullptr, 0.5).error(), refusal("lut", "there is no table"));
    for (const double amount : {0.0, 1.0000001, -0.5, std::nan("")}) {
        EXPECT_EQ(lut_data(*made, amount).error(),
                  refusal("amount", "the amount is not above 0 and at most 1"))
            << amount;
    }
}

}  // namespace
}  // namespace palomir::operators
