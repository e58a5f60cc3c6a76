/*
 * Pins the byte streams behind the content hashes, so that a changed field order, width or label
 * shows as a failed test. Exact tests spell the expected stream with Bytes, hash it through
 * hash_bytes and compare the result with what the hash functions or a Hasher give. The other tests
 * vary the input and expect the hash to move or to stay. Expected calls must follow the order in
 * which the fields are hashed, as a stream holds no field names.
 */
#include "palomir/document/content_hash.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local_adjustment_fixtures.hpp"
#include "palomir/color/lut_encoding.hpp"
#include "palomir/io/lut3d.hpp"

namespace palomir::document {
namespace {

using testing::brush_stroke;
using testing::local_adjustment;
using testing::retouch_spot;

// The expected stream of a hash, built piece by piece with explicit byte
// order, independently of the Hasher's own encoders.
class Bytes {
  public:
    Bytes& u8(std::uint8_t value) {
        bytes_.push_back(static_cast<std::byte>(value));
        return *this;
    }
    Bytes& u32(std::uint32_t value) { return little_endian(value, 4); }
    Bytes& u64(std::uint64_t value) { return little_endian(value, 8); }
    // Copies the bits instead of converting the number, so 0.0f and -0.0f give different bytes.
    Bytes& f32(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    Bytes& f64(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u64(bits);
    }
    // The length goes first as eight bytes, so neighbouring strings cannot run together: "ab" then
    // "c" differs from "a" then "bc".
    Bytes& text(std::string_view value) {
        u64(value.size());
        for (const char c : value) u8(static_cast<std::uint8_t>(c));
        return *this;
    }
    // Reads two digits a byte, so "80" appends 128. A last odd digit is dropped, and the bound
    // written as i + 1 cannot wrap round on an empty string.
    Bytes& hex(std::string_view digits) {
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            u8(static_cast<std::uint8_t>(
                std::stoul(std::string(digits.substr(i, 2)), nullptr, 16)));
        }
        return *this;
    }

    Hash128 hash() const { return hash_bytes(bytes_); }
    std::string id() const { return hash_hex(hash()); }

  private:
    Bytes& little_endian(std::uint64_t value, int size) {
        // Step i appends bits 8i to 8i + 7: 0x0102 at size 4 gives 02 01 00 00. Taking value as 64
        // bits keeps shifts of up to 56 defined.
        for (int i = 0; i < size; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }

    std::vector<std::byte> bytes_;
};

std::vector<std::byte> bytes_of(std::string_view text) {
    const auto view = std::as_bytes(std::span(text.data(), text.size()));
    return {view.begin(), view.end()};
}

// 128 bits take 32 hex digits. The length test is needed beside the search, which finds no wrong
// character in an empty string either.
bool is_content_id(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

Hash128 local_hash(const std::vector<LocalAdjustment>& adjustments) {
    Hasher hasher;
    hash_local_adjustments(hasher, adjustments);
    return hasher.finish();
}

Hash128 spot_hash(const std::vector<RetouchSpot>& spots) {
    Hasher hasher;
    hash_retouch_spots(hasher, spots);
    return hasher.finish();
}

TEST(LensProfileContentHash, CoversTheLabelTheCountAndTheBytes) {
    const std::vector<std::byte> profile = bytes_of("<lcp>profile</lcp>");
    const std::string id = lens_profile_content_hash(profile);
    EXPECT_TRUE(is_content_id(id)) << id;
    EXPECT_EQ(id, Bytes().text("lens profile").text("<lcp>profile</lcp>").id());
    EXPECT_EQ(lens_profile_content_hash(bytes_of("<lcp>profile</lcp>")), id);

    std::vector<std::byte> changed = profile;
    // Byte 5 is the first letter of "profile"; flipping its lowest bit turns p into q, which keeps
    // the length.
    changed[5] ^= std::byte{1};
    EXPECT_NE(lens_profile_content_hash(changed), id);
    EXPECT_TRUE(is_content_id(lens_profile_content_hash({})));
}

// Two entries of three channels, hence six values. The channels have different domains, so a
// stream that mixes up their order cannot match.
io::Lut3D curves() {
    io::Lut3D table;
    table.dimension = 1;
    table.size = 2;
    table.domain_min = {0.0f, -0.5f, 0.0f};
    table.domain_max = {1.0f, 1.0f, 2.0f};
    table.values = {0.0f, 0.0f, 0.0f, 1.0f, 0.9f, 0.8f};
    table.title = "Warm";
    return table;
}

TEST(LutContentHash, CoversTheShapeTheEncodingsTheDomainAndTheValues) {
    const std::string id =
        lut_content_hash(curves(), color::LutEncoding::srgb, color::LutEncoding::display_p3);
    EXPECT_TRUE(is_content_id(id)) << id;
    Bytes expected;
    expected.text("lut").u32(1).u32(2).text("srgb").text("display_p3");
    // The domain goes channel by channel as minimum then maximum, not as all minima before all
    // maxima: green gives -0.5, 1.
    expected.f32(0.0f).f32(1.0f).f32(-0.5f).f32(1.0f).f32(0.0f).f32(2.0f);  // red, green, blue
    // The count is of floats, 2 entries times 3 channels, not of entries.
    expected.u64(6).f32(0.0f).f32(0.0f).f32(0.0f).f32(1.0f).f32(0.9f).f32(0.8f);
    EXPECT_EQ(id, expected.id());

    // The title is not content.
    io::Lut3D retitled = curves();
    retitled.title = "Cold";
    EXPECT_EQ(lut_content_hash(retitled, color::LutEncoding::srgb, color::LutEncoding::display_p3),
              id);
}

TEST(LutContentHash, TellsEncodingsDomainsAndValuesApart) {
    using color::LutEncoding;
    const std::string id = lut_content_hash(curves(), LutEncoding::srgb, LutEncoding::rec709);
    EXPECT_NE(lut_content_hash(curves(), LutEncoding::rec709, LutEncoding::srgb), id);
    EXPECT_NE(lut_content_hash(curves(), LutEncoding::acescct, LutEncoding::rec709), id);
    EXPECT_NE(lut_content_hash(curves(), LutEncoding::srgb, LutEncoding::display_p3), id);

    io::Lut3D domain = curves();
    domain.domain_max[2] = 1.0f;
    EXPECT_NE(lut_content_hash(domain, LutEncoding::srgb, LutEncoding::rec709), id);

    io::Lut3D negative_zero = curves();
    // Compares equal to the 0.0f it replaces but has the sign bit set, and the hash reads bits.
    negative_zero.values[0] = -0.0f;
    EXPECT_NE(lut_content_hash(negative_zero, LutEncoding::srgb, LutEncoding::rec709), id);
}

TEST(MaskImageContentHash, HashesTheDocumentedBytesOfAOnePixelMask) {
    const std::byte weight{128};
    // Raw hex checks the layout without the integer and text encoders of Bytes. The result is
    // copied because hex returns a reference to a temporary that dies with the statement.
    const Bytes expected = Bytes().hex(
        "0a00000000000000"
        "6d61736b20696d616765"
        "01000000"
        "01000000"
        "0100000000000000"
        "80");
    EXPECT_EQ(mask_image_content_hash(1, 1, std::span(&weight, 1)), expected.id());
}

TEST(MaskImageContentHash, TellsTheShapeApart) {
    // Six equal weights fit both shapes, so only the order of width and height in the stream can
    // separate 3 by 2 from 2 by 3.
    const std::vector<std::byte> weights(6, std::byte{200});
    const std::string wide = mask_image_content_hash(3, 2, weights);
    const std::string tall = mask_image_content_hash(2, 3, weights);
    EXPECT_TRUE(is_content_id(wide)) << wide;
    EXPECT_TRUE(is_content_id(tall)) << tall;
    EXPECT_NE(wide, tall);
}

TEST(HashLists, AnEmptyListAddsEightZeroBytes) {
    // A list opens with its length as a u64, so an empty one adds a zero count instead of nothing.
    const Hash128 eight_zeros = Bytes().u64(0).hash();
    Hasher adjustments;
    hash_local_adjustments(adjustments, {});
    EXPECT_EQ(adjustments.finish(), eight_zeros);
    Hasher spots;
    hash_retouch_spots(spots, {});
    EXPECT_EQ(spots.finish(), eight_zeros);

    // They continue the caller's stream.
    Hasher continued;
    continued.add_string("before");
    hash_retouch_spots(continued, {});
    EXPECT_EQ(continued.finish(), Bytes().text("before").u64(0).hash());
}

// A field or kind that newly enters the hash has to be added to both halves of this test, the
// adjustment and the expected stream.
TEST(HashLocalAdjustments, AddsEveryKindInItsFixedEncoding) {
    LocalAdjustment a;
    a.id = "a1";
    a.name = "Everything";
    a.enabled = false;
    a.amount = 75;
    a.selection.invert = true;
    a.settings = {{"exposure", 0.5}, {"contrast", 0}, {"clarity", -20}};
    BrushStroke stroke{.id = "s",
                       .mode = BrushMode::erase,
                       .radius = 0.1,
                       .feather = 30,
                       .flow = 80,
                       .points = {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}},
                       .auto_mask = true};
    // Seven parts of seven kinds, in the order of the kind numbers 0 to 6. Parts that set no mode
    // or invert hash as add, not inverted.
    a.selection.parts = {
        {.kind = LinearGradient{.start = {0.1, 0.2}, .end = {0.3, 0.4}},
         .mode = SelectionMode::subtract,
         .invert = false},
        {.kind = RadialGradient{.centre = {0.5, 0.6},
                                .radius_x = 0.7,
                                .radius_y = 0.8,
                                .rotation = 9,
                                .feather = 10},
         .mode = SelectionMode::add,
         .invert = true},
        {.kind = BrushSelection{.strokes = {stroke}}},
        {.kind = LuminanceRange{.low = 11, .high = 12, .falloff = 13}},
        {.kind = ColorRange{.samples = {{0.1, 0.2, 0.3}}, .range = 14}},
        {.kind = AiSelection{.task = AiSelectionTask::ground, .instances = {{0.15, 0.25}}}},
        {.kind = ImageMask{.image_id = "00112233445566778899aabbccddeeff",
                           .centre = {0.35, 0.45},
                           .scale = 2,
                           .rotation = -90}},
    };

    Bytes expected;
    expected.u64(1);                      // one adjustment
    expected.u8(0).f64(75).u8(1).u64(7);  // enabled, amount, invert, parts
    // Each part opens with mode and invert as one byte each and the kind number as eight.
    // Renumbering the kinds would change the hashes of adjustments that use them.
    expected.u8(1).u8(0).u64(0);          // subtract, not inverted, linear
    expected.f64(0.1).f64(0.2).f64(0.3).f64(0.4);
    expected.u8(0).u8(1).u64(1);  // add, inverted, radial
    expected.f64(0.5).f64(0.6).f64(0.7).f64(0.8).f64(9).f64(10);
    expected.u8(0).u8(0).u64(2).u64(1);  // brush of one stroke
    // A stroke puts erase and auto_mask, one byte each, before its doubles and leaves its id out;
    // the points follow behind their count of 2.
    expected.u8(1).u8(1).f64(0.1).f64(30).f64(80).u64(2);
    expected.f64(0.1).f64(0.2).f64(0.3).f64(0.4).f64(0.5).f64(0.6);
    expected.u8(0).u8(0).u64(3).f64(11).f64(12).f64(13);
    expected.u8(0).u8(0).u64(4).u64(1).f64(0.1).f64(0.2).f64(0.3).f64(14);
    expected.u8(0).u8(0).u64(5).u8(3).u64(1).f64(0.15).f64(0.25);
    expected.u8(0).u8(0).u64(6).text("00112233445566778899aabbccddeeff");
    expected.f64(0.35).f64(0.45).f64(2).f64(-90);
    // Settings away from their default, in key order; "contrast" is at its default.
    expected.u64(2).text("clarity").f64(-20).text("exposure").f64(0.5);

    EXPECT_EQ(local_hash({a}), expected.hash());
}

TEST(HashLocalAdjustments, LeavesOutIdentifiersNamesAndDefaultSettings) {
    LocalAdjustment a = local_adjustment("first");
    a.selection.parts.push_back({.kind = BrushSelection{.strokes = {brush_stroke("s1")}}});
    const Hash128 base = local_hash({a});

    LocalAdjustment renamed = a;
    renamed.id = "other";
    renamed.name = "Another name";
    std::get<BrushSelection>(renamed.selection.parts.back().kind).strokes[0].id = "s2";
    EXPECT_EQ(local_hash({renamed}), base);

    // Both zeros equal the default of contrast by value, so either is left out, unlike a negative
    // zero in amount, which is hashed as it stands.
    for (const double at_default : {0.0, -0.0}) {
        LocalAdjustment defaulted = a;
        defaulted.settings["contrast"] = at_default;
        EXPECT_EQ(local_hash({defaulted}), base) << at_default;
    }

    LocalAdjustment changed = a;
    changed.settings["contrast"] = 1;
    EXPECT_NE(local_hash({changed}), base);
}

TEST(HashLocalAdjustments, HashesNumbersByTheirBits) {
    LocalAdjustment zero = local_adjustment("a");
    zero.amount = 0;
    LocalAdjustment negative_zero = zero;
    negative_zero.amount = -0.0;
    // Equal by ==, yet hashed apart: unequal hashes do not prove unequal adjustments.
    ASSERT_EQ(zero, negative_zero);
    EXPECT_NE(local_hash({zero}), local_hash({negative_zero}));
}

TEST(HashLocalAdjustments, TellsOrderAndKindsApart) {
    LocalAdjustment first = local_adjustment("a");
    LocalAdjustment second = local_adjustment("b");
    // The id is not hashed, so without another amount both orders could give the same stream.
    second.amount = 20;
    EXPECT_NE(local_hash({first, second}), local_hash({second, first}));

    // The same numbers under another kind.
    LocalAdjustment luminance = local_adjustment("a");
    // Writes 1, 2 and 3 after kind number 3. The radial gradient below starts with the same three
    // numbers, but after kind number 1, and goes on with its other fields.
    luminance.selection.parts = {{.kind = LuminanceRange{.low = 1, .high = 2, .falloff = 3}}};
    LocalAdjustment radial = luminance;
    radial.selection.parts = {{.kind = RadialGradient{.centre = {1, 2}, .radius_x = 3}}};
    EXPECT_NE(local_hash({luminance}), local_hash({radial}));
}

TEST(HashLocalAdjustments, HashesAKeyThatNamesNoLocalParameterWithoutFailing) {
    LocalAdjustment a = local_adjustment("a");
    // The key is no local parameter, so there is no default to compare it with and the entry is
    // hashed even at 0.
    a.settings = {{"vibrance", 0}};
    EXPECT_EQ(local_hash({a}), local_hash({a}));
    LocalAdjustment without = a;
    without.settings.clear();
    EXPECT_NE(local_hash({a}), local_hash({without}));
}

TEST(HashRetouchSpots, AddsBothShapesInTheirFixedEncoding) {
    RetouchSpot ellipse = retouch_spot("e");
    RetouchSpot brush{
        .id = "b",
        .enabled = false,
        .mode = RetouchMode::remove,
        .shape = RetouchBrush{.strokes = {{.radius = 0.05, .points = {{0.1, 0.2, 0.3}}}}},
        .source_offset = {0, -0.0},
        .feather = 5,
        .opacity = 60};

    Bytes expected;
    expected.u64(2);
    expected.u8(1).u8(0).u64(0);  // enabled, heal, ellipse
    // These numbers come from retouch_spot, so a change to that fixture has to be repeated here.
    expected.f64(0.3).f64(0.4).f64(0.02).f64(0.03).f64(15);
    expected.f64(0.05).f64(-0.02).f64(40).f64(100);
    expected.u8(0).u8(2).u64(1);  // disabled, remove, brush
    // A retouch stroke is shorter than a selection stroke: radius, point count and points, with no
    // mode, feather or flow.
    expected.u64(1).f64(0.05).u64(1).f64(0.1).f64(0.2).f64(0.3);
    expected.f64(0).f64(-0.0).f64(5).f64(60);

    EXPECT_EQ(spot_hash({ellipse, brush}), expected.hash());
}

TEST(HashRetouchSpots, LeavesOutTheIdentifierButNotTheSignOfZero) {
    RetouchSpot spot = retouch_spot("one");
    RetouchSpot renamed = spot;
    renamed.id = "two";
    EXPECT_EQ(spot_hash({spot}), spot_hash({renamed}));

    // Both removals are valid and equal, yet their bytes differ.
    RetouchSpot removal = spot;
    removal.mode = RetouchMode::remove;
    removal.source_offset = {0, 0};
    RetouchSpot negative_zero = removal;
    negative_zero.source_offset.x = -0.0;
    ASSERT_EQ(removal, negative_zero);
    EXPECT_NE(spot_hash({removal}), spot_hash({negative_zero}));
}

}  // namespace
}  // namespace palomir::document
