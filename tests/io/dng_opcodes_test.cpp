/*
 * Checks how DNG opcode lists are split into entries, named and turned into gain maps. A builder
 * assembles the lists in memory and can state a false opcode count. They go to parse_opcode_list,
 * whose errors are plain texts, or as three spans to read_gain_maps, whose errors carry a code, a
 * message and details. Gain maps are taken from the second list, and opcodes left unapplied are
 * described in a vector the caller passes in.
 */
#include "palomir/io/dng_opcodes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tiff_builder.hpp"

namespace palomir::io {
namespace {

using testing::Bytes;
using testing::GainMapParameters;
using testing::OpcodeListBuilder;

using Lists = std::array<std::span<const std::byte>, 3>;

// Ids 9, 20 and 3 are neither sorted nor all known, yet parsing keeps them as stored. It does not
// judge parameters either: 80 zero bytes pass for id 9.
TEST(DngOpcodes, ParsesOpcodesInStoredOrder) {
    const Bytes list =
        OpcodeListBuilder().add(9, Bytes(80), 1).add(20, Bytes{}).add(3, Bytes(24), 3).build();
    const auto opcodes = parse_opcode_list(list);
    ASSERT_TRUE(opcodes.ok()) << opcodes.error();
    // Offsets count from the start of the list. The 4-byte count and a 16-byte header put the
    // first parameters at 20; 80 bytes and another header give 116; the second opcode has no
    // parameters, so one more header gives 132.
    const std::vector<OpcodeEntry> expected = {
        {9, 1, 4 + 16, 80}, {20, 0, 4 + 16 + 80 + 16, 0}, {3, 3, 4 + 16 + 80 + 16 + 16, 24}};
    EXPECT_EQ(*opcodes, expected);
}

// Zero bytes mean that there is no list. That differs from a list cut inside its 4-byte count,
// which is refused in the next test.
TEST(DngOpcodes, EmptyListsHaveNoOpcodes) {
    Bytes trailing = OpcodeListBuilder().build(0);
    trailing.resize(40, std::byte{0x7F});  // bytes after the last opcode are ignored
    for (const Bytes& list : {Bytes{}, Bytes(4), trailing}) {
        const auto opcodes = parse_opcode_list(list);
        ASSERT_TRUE(opcodes.ok()) << opcodes.error();
        EXPECT_TRUE(opcodes->empty());
    }
}

TEST(DngOpcodes, RefusesListsItCannotParse) {
    // The argument of build replaces the real count: two opcodes are stated and one is stored.
    const Bytes one = OpcodeListBuilder().add(9, Bytes(8)).build(2);
    Bytes cut_parameters = OpcodeListBuilder().add(9, Bytes(8)).build();
    cut_parameters.pop_back();
    Bytes cut_header = OpcodeListBuilder().add(9, Bytes{}).build();
    // One byte short of the 16-byte header that must follow the count.
    cut_header.resize(4 + 15);
    const std::pair<Bytes, std::string> cases[] = {
        {Bytes(1), "an opcode list has no count"},
        {Bytes(3), "an opcode list has no count"},
        {one, "an opcode lies beyond the end of its list"},
        {cut_parameters, "an opcode lies beyond the end of its list"},
        {cut_header, "an opcode lies beyond the end of its list"},
        // Four thousand million opcodes stated in four bytes.
        {OpcodeListBuilder().build(0xFFFFFFFF), "an opcode lies beyond the end of its list"},
    };
    // The count 0xFFFFFFFF has to fail at the first missing header; reserving memory from it
    // beforehand would ask for over four thousand million entries.
    for (const auto& [list, text] : cases) {
        const auto opcodes = parse_opcode_list(list);
        ASSERT_FALSE(opcodes.ok()) << text;
        EXPECT_EQ(opcodes.error(), text);
    }
}

// Ids 1 to 14 have names. Their neighbours 0 and 15 and the largest 32-bit id fall back to the
// number, printed as unsigned: a signed conversion would show the last as -1.
TEST(DngOpcodes, NamesEveryOpcode) {
    const std::pair<std::uint32_t, std::string> names[] = {
        {1, "WarpRectilinear"},
        {2, "WarpFisheye"},
        {3, "FixVignetteRadial"},
        {4, "FixBadPixelsConstant"},
        {5, "FixBadPixelsList"},
        {6, "TrimBounds"},
        {7, "MapTable"},
        {8, "MapPolynomial"},
        {9, "GainMap"},
        {10, "DeltaPerRow"},
        {11, "DeltaPerColumn"},
        {12, "ScalePerRow"},
        {13, "ScalePerColumn"},
        {14, "WarpRectilinear2"},
        {0, "opcode 0"},
        {15, "opcode 15"},
        {4294967295u, "opcode 4294967295"},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(opcode_name(id), name);
}

TEST(DngOpcodes, ReadsGainMapsOfTheSecondList) {
    GainMapParameters wide;
    wide.points_v = 1;
    wide.spacing_v = 0.0;  // one row of points needs no vertical spacing
    wide.points_h = 3;
    // The number of gains must equal the points times the map planes, here 1 x 3 x 1. The smallest
    // subnormal float is still above zero and so a valid gain.
    wide.gains = {1.0f, std::numeric_limits<float>::denorm_min(), 3.0f};
    wide.origin_h = -0.5;
    const Bytes list2 =
        OpcodeListBuilder().add(9, GainMapParameters{}.build()).add(9, wide.build(), 1).build();
    const Bytes list3 = OpcodeListBuilder().add(1, Bytes(40)).add(3, Bytes(40)).build();
    // Filled beforehand to show that a reading keeps the notes the caller already has.
    std::vector<std::string> not_applied{"earlier"};

    const Result<std::vector<GainMap>> maps =
        read_gain_maps(Lists{std::span<const std::byte>(), list2, list3}, not_applied);
    ASSERT_TRUE(maps.ok()) << describe_error(maps.error());
    ASSERT_EQ(maps->size(), 2u);
    // The builder's defaults: 2 x 2 points over an area ending at row 4000 and column 6000. The
    // refusal cases below start from them.
    const GainMap& first = (*maps)[0];
    EXPECT_EQ(first.bottom, 4000u);
    EXPECT_EQ(first.right, 6000u);
    EXPECT_EQ(first.points_v, 2u);
    EXPECT_EQ(first.gains, (std::vector<float>{1.0f, 1.25f, 1.5f, 2.0f}));
    const GainMap& second = (*maps)[1];
    EXPECT_EQ(second.points_v, 1u);
    EXPECT_EQ(second.points_h, 3u);
    EXPECT_EQ(second.origin_h, -0.5);
    EXPECT_EQ(second.gains, wide.gains);
    // The lens opcodes of the third list are read elsewhere and not reported.
    EXPECT_EQ(not_applied, std::vector<std::string>{"earlier"});
}

// Notes follow the lists from first to third and the stored order within each, and equal
// descriptions are repeated. An opcode that is not applied is no error: the reading succeeds
// without maps.
TEST(DngOpcodes, DescribesOpcodesItDoesNotApply) {
    GainMapParameters three_planes;
    three_planes.planes = 3;
    GainMapParameters second_plane;
    second_plane.plane = 1;
    const Bytes list1 = OpcodeListBuilder().add(5, Bytes(8)).add(20, Bytes{}).build();
    const Bytes list2 = OpcodeListBuilder()
                            .add(9, three_planes.build())
                            .add(9, second_plane.build())
                            .add(7, Bytes(12))
                            .build();
    const Bytes list3 = OpcodeListBuilder().add(9, GainMapParameters{}.build()).build();
    std::vector<std::string> not_applied;

    const Result<std::vector<GainMap>> maps =
        read_gain_maps(Lists{list1, list2, list3}, not_applied);
    ASSERT_TRUE(maps.ok()) << describe_error(maps.error());
    EXPECT_TRUE(maps->empty());
    EXPECT_EQ(not_applied,
              (std::vector<std::string>{"FixBadPixelsList (OpcodeList1)", "opcode 20 (OpcodeList1)",
                                        "GainMap (OpcodeList2)", "GainMap (OpcodeList2)",
                                        "MapTable (OpcodeList2)", "GainMap (OpcodeList3)"}));
}

// The length check comes before the skipping: the 64-bit case in RefusesBrokenGainMaps also has
// map_planes above 1, and it is refused, not noted.
TEST(DngOpcodes, MapPlanesOfThreeIsCheckedForLengthThenSkipped) {
    GainMapParameters planes;
    planes.map_planes = 3;
    // 2 x 2 x 3 points need 12 gains. With the four defaults the length check would fail the whole
    // reading.
    planes.gains.resize(12, 1.0f);
    const Bytes list2 = OpcodeListBuilder().add(9, planes.build()).build();
    std::vector<std::string> not_applied;
    const Result<std::vector<GainMap>> maps = read_gain_maps(
        Lists{std::span<const std::byte>(), list2, std::span<const std::byte>()}, not_applied);
    ASSERT_TRUE(maps.ok()) << describe_error(maps.error());
    EXPECT_TRUE(maps->empty());
    EXPECT_EQ(not_applied, std::vector<std::string>{"GainMap (OpcodeList2)"});
}

// The name appears in the trace of a failing check, parameters builds the block when the loop
// reaches it, and reason must match the error text exactly.
struct GainMapRefusal {
    std::string name;
    std::function<Bytes()> parameters;
    std::string reason;
};

// Starts from valid defaults, so that the checks ahead of the targeted one pass. A change to the
// number of points must also adjust the gains, or the length check answers first.
Bytes changed(const std::function<void(GainMapParameters&)>& change) {
    GainMapParameters p;
    change(p);
    return p.build();
}

TEST(DngOpcodes, RefusesBrokenGainMaps) {
    const GainMapRefusal refusals[] = {
        {"shorter than its fixed parameters",
         [] {
             Bytes b = GainMapParameters{}.build();
             // The fixed parameters take 76 bytes, so the last byte of them is missing here.
             b.resize(75);
             return b;
         },
         "a GainMap opcode is shorter than its fixed parameters"},
        {"one gain too many",
         [] { return changed([](GainMapParameters& p) { p.gains.push_back(1.0f); }); },
         "a GainMap opcode of 96 bytes does not hold its 2 x 2 x 1 gains"},
        {"no points",
         [] {
             return changed([](GainMapParameters& p) {
                 // Without gains the length agrees, 0 x 2 x 1 gains in 76 bytes. Comparing lengths
                 // alone would accept this, so a grid without points needs its own refusal.
                 p.points_v = 0;
                 p.gains.clear();
             });
         },
         "a GainMap opcode of 76 bytes does not hold its 0 x 2 x 1 gains"},
        {"a count that wraps 64 bits",
         [] {
             return changed([](GainMapParameters& p) {
                 // The product is 2^64 + 4: wrapped to 64 bits it would match
                 // the four gains the parameters hold.
                 p.points_v = 968973220;
                 p.points_h = 49477;
                 p.map_planes = 384773;
             });
         },
         "a GainMap opcode of 92 bytes does not hold its 968973220 x 49477 x 384773 gains"},
        {"empty area", [] { return changed([](GainMapParameters& p) { p.bottom = p.top; }); },
         "a GainMap opcode's area is empty or has a pitch of 0"},
        {"reversed columns", [] { return changed([](GainMapParameters& p) { p.left = 7000; }); },
         "a GainMap opcode's area is empty or has a pitch of 0"},
        {"column pitch of 0", [] { return changed([](GainMapParameters& p) { p.col_pitch = 0; }); },
         "a GainMap opcode's area is empty or has a pitch of 0"},
        {"no vertical spacing between two rows of points",
         [] { return changed([](GainMapParameters& p) { p.spacing_v = 0.0; }); },
         "a GainMap opcode's spacing is not positive or its origin is not finite"},
        {"negative horizontal spacing",
         [] { return changed([](GainMapParameters& p) { p.spacing_h = -1.0; }); },
         "a GainMap opcode's spacing is not positive or its origin is not finite"},
        {"infinite origin",
         [] {
             return changed([](GainMapParameters& p) {
                 p.origin_v = std::numeric_limits<double>::infinity();
             });
         },
         "a GainMap opcode's spacing is not positive or its origin is not finite"},
        {"NaN spacing of a single point",
         [] {
             return changed([](GainMapParameters& p) {
                 p.points_h = 1;
                 // Two rows of one point hold two gains, which lets the block reach the spacing
                 // check. A vertical spacing of 0 was accepted above for a single row, but NaN is
                 // refused even for a single point.
                 p.gains.resize(2);
                 p.spacing_h = std::numeric_limits<double>::quiet_NaN();
             });
         },
         "a GainMap opcode's spacing is not positive or its origin is not finite"},
        {"gain of 0", [] { return changed([](GainMapParameters& p) { p.gains[2] = 0.0f; }); },
         "a GainMap opcode holds a gain that is not finite and positive"},
        {"negative gain", [] { return changed([](GainMapParameters& p) { p.gains[0] = -1.0f; }); },
         "a GainMap opcode holds a gain that is not finite and positive"},
        {"NaN gain",
         [] {
             return changed([](GainMapParameters& p) {
                 // NaN makes ordered comparisons false, so a test for gain <= 0 would let it
                 // through. The four gain cases use positions 2, 0, 3 and 1, so that checking one
                 // fixed position is not enough.
                 p.gains[3] = std::numeric_limits<float>::quiet_NaN();
             });
         },
         "a GainMap opcode holds a gain that is not finite and positive"},
        {"infinite gain",
         [] {
             return changed(
                 [](GainMapParameters& p) { p.gains[1] = std::numeric_limits<float>::infinity(); });
         },
         "a GainMap opcode holds a gain that is not finite and positive"},
    };
    for (const GainMapRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const Bytes list2 = OpcodeListBuilder().add(9, refusal.parameters()).build();
        // A description collected before the failure is not handed out.
        const Bytes list1 = OpcodeListBuilder().add(4, Bytes(8)).build();
        std::vector<std::string> not_applied;
        const Result<std::vector<GainMap>> maps =
            read_gain_maps(Lists{list1, list2, std::span<const std::byte>()}, not_applied);
        ASSERT_FALSE(maps.ok());
        EXPECT_EQ(maps.error().code(), ErrorCode::decode_failed);
        // The reason is given twice: behind a fixed prefix in the message, and bare in the
        // details.
        EXPECT_EQ(maps.error().message(), "the DNG data are not usable: " + refusal.reason);
        EXPECT_EQ(maps.error().details().at("reason"), DetailValue(refusal.reason));
        EXPECT_TRUE(not_applied.empty());
    }
}

// Gain maps are not taken from the third list, but it must still parse. The plain text of the
// parse error ends up behind the same prefix as the reason of a broken map.
TEST(DngOpcodes, AListThatDoesNotParseFailsTheReading) {
    const Bytes list3 = OpcodeListBuilder().add(9, Bytes(8)).build(2);
    std::vector<std::string> not_applied;
    const Result<std::vector<GainMap>> maps = read_gain_maps(
        Lists{std::span<const std::byte>(), std::span<const std::byte>(), list3}, not_applied);
    ASSERT_FALSE(maps.ok());
    EXPECT_EQ(maps.error().message(),
              "the DNG data are not usable: an opcode lies beyond the end of its list");
}

}  // namespace
}  // namespace palomir::io
