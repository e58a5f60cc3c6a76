/*
 * Checks the DNG opcode list that lens_opcodes builds from a LensCorrection. Profiles sampled from
 * simple formulas are turned into bytes, parsed again by decode, and compared with the
 * coefficients the formulas predict. Decoded keeps the parsed entries together with the bytes,
 * because an entry holds offsets into the list and not the parameters themselves. Tests that read
 * parameters first assert the opcode count, since the readers index the entries directly.
 */
#include "palomir/io/lens_opcodes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/io/dng_opcodes.hpp"
#include "palomir/io/tiff_bytes.hpp"

namespace palomir::io {
namespace {

using detail::BoundedReader;

RadialProfile sampled(double (*f)(double)) {
    RadialProfile p;
    // Division by 64 is exact in binary, so the 65 radii begin at exactly 0 and end at exactly 1.
    for (int i = 0; i <= 64; ++i) {
        const double r = i / 64.0;
        p.radii.push_back(r);
        p.values.push_back(f(r));
    }
    return p;
}

// The opcodes of the list with their parameters read back.
struct Decoded {
    std::vector<OpcodeEntry> opcodes;
    std::vector<std::byte> list;

    // `at` counts bytes from the opcode's first parameter, past its header; `opcode` must be below
    // opcodes.size().
    double f64(std::size_t opcode, std::uint64_t at) const {
        return *BoundedReader(list).f64(opcodes[opcode].offset + at);
    }
    std::uint32_t u32(std::size_t opcode, std::uint64_t at) const {
        return *BoundedReader(list).u32(opcodes[opcode].offset + at);
    }
};

Decoded decode(std::vector<std::byte> list) {
    const TiffResult<std::vector<OpcodeEntry>> parsed = parse_opcode_list(list);
    EXPECT_TRUE(parsed.ok());
    // Braced initialisers run left to right, so the entries are copied before the list is moved. A
    // failed parse yields no entries, and the caller's count check then ends the test before
    // anything is read.
    return Decoded{parsed.ok() ? *parsed : std::vector<OpcodeEntry>{}, std::move(list)};
}

TEST(LensOpcodes, AnEmptyCorrectionGivesNoList) {
    EXPECT_TRUE(lens_opcodes(LensCorrection{}).empty());
}

TEST(LensOpcodes, EachProfileGivesItsOpcode) {
    const RadialProfile barrel = sampled([](double r) { return 1.0 - 0.05 * r * r; });
    const RadialProfile falloff = sampled([](double r) { return 1.0 - 0.2 * r * r; });
    struct Case {
        bool distortion, red, blue, vignetting;
        std::vector<std::uint32_t> ids;
        std::vector<std::uint32_t> sizes;
    };
    // A warp takes 4 bytes for the plane count, 48 per plane and 16 for the centre: 4 + 48 + 16 =
    // 68 with one plane, 4 + 144 + 16 = 164 with three. A single colour profile already needs
    // three planes. Vignetting takes five terms and a centre, 7 × 8 = 56.
    const std::vector<Case> cases = {
        {false, false, false, true, {3}, {56}},
        {true, false, false, false, {1}, {68}},
        {false, false, true, false, {1}, {164}},
        {true, true, true, true, {1, 3}, {164, 56}},
    };
    for (const Case& c : cases) {
        LensCorrection correction;
        correction.centre = {0.4, 0.45};
        correction.vignetting_centre = {0.55, 0.6};
        if (c.distortion) correction.distortion = barrel;
        if (c.red) correction.chromatic_red = sampled([](double r) { return 1.0 + 0.001 * r * r; });
        if (c.blue)
            correction.chromatic_blue = sampled([](double r) { return 1.0 - 0.002 * r * r; });
        if (c.vignetting) correction.vignetting = falloff;
        const Decoded d = decode(lens_opcodes(correction));
        ASSERT_EQ(d.opcodes.size(), c.ids.size());
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(d.opcodes[i].id, c.ids[i]);
            EXPECT_EQ(d.opcodes[i].size, c.sizes[i]);
            EXPECT_EQ(d.opcodes[i].flags, 1u);
            // The entry's offset points at the parameters; id, version, flags and size fill the 16
            // bytes before them, 4 each.
            const std::uint64_t header = d.opcodes[i].offset - 16;
            EXPECT_EQ(*BoundedReader(d.list).u32(header + 4), 0x01030000u);
            const std::uint32_t size = c.sizes[i];
            // Both kinds of opcode end with the centre, so one pair of offsets from the end serves
            // both.
            const double cx = d.f64(i, size - 16);
            const double cy = d.f64(i, size - 8);
            if (c.ids[i] == 1) {
                EXPECT_EQ(cx, 0.4);
                EXPECT_EQ(cy, 0.45);
            } else {
                EXPECT_EQ(cx, 0.55);
                EXPECT_EQ(cy, 0.6);
            }
        }
    }
}

TEST(LensOpcodes, FitsTheCurves) {
    LensCorrection correction;
    correction.chromatic_blue = sampled([](double r) { return 1.0 + 0.01 * r * r; });
    correction.vignetting = sampled([](double r) { return 1.0 - 0.2 * r * r; });
    const Decoded d = decode(lens_opcodes(correction));
    ASSERT_EQ(d.opcodes.size(), 2u);
    EXPECT_EQ(d.u32(0, 0), 3u);
    for (int plane = 0; plane < 3; ++plane) {
        const std::uint64_t at = 4 + 48 * plane;
        // The profile is linear between its 65 points, so the fit is close, not exact.
        EXPECT_NEAR(d.f64(0, at), 1.0, 1e-6);
        // Planes run red, green, blue, so the blue curve's r² term shows up in plane 2, at byte
        // 100 + 8.
        EXPECT_NEAR(d.f64(0, at + 8), plane == 2 ? 0.01 : 0.0, 1e-6);
        EXPECT_NEAR(d.f64(0, at + 16), 0.0, 1e-5);
        EXPECT_NEAR(d.f64(0, at + 24), 0.0, 1e-5);
        // The last two of a plane's six terms are tangential, and a radial profile leaves them at
        // exactly 0.
        EXPECT_EQ(d.f64(0, at + 32), 0.0);
        EXPECT_EQ(d.f64(0, at + 40), 0.0);
    }
    // 1 / (1 − 0.2 r²) = 1 + 0.2 r² + 0.04 r⁴ + …
    EXPECT_NEAR(d.f64(1, 0), 0.2, 0.01);
    EXPECT_NEAR(d.f64(1, 8), 0.04, 0.02);
}

TEST(LensOpcodes, ConstantProfilesFitTheIdentity) {
    LensCorrection correction;
    correction.distortion = RadialProfile{{0.0, 1.0}, {1.0, 1.0}};
    // A single sample is fewer than the terms to fit, yet its value has to hold over the whole
    // radius.
    correction.vignetting = RadialProfile{{0.3}, {1.0}};
    const Decoded d = decode(lens_opcodes(correction));
    ASSERT_EQ(d.opcodes.size(), 2u);
    EXPECT_NEAR(d.f64(0, 4), 1.0, 1e-9);
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(d.f64(0, 4 + 8 * k), 0.0, 1e-8);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(d.f64(1, 8 * k), 0.0, 1e-8);
}

TEST(LensOpcodes, AVignettingThatCannotBeFittedIsLeftOut) {
    LensCorrection correction;
    // The opcode stores a gain, the reciprocal of the profile, and 1 / 0 has no finite value to
    // fit.
    correction.vignetting = RadialProfile{{0.0, 1.0}, {0.0, 0.0}};  // no light at all
    EXPECT_TRUE(lens_opcodes(correction).empty());
}

TEST(FitRadialPolynomialDeath, TakesFourOrSixTerms) {
    const RadialProfile p{{0.0}, {1.0}};
    EXPECT_DEATH(
        (void)detail::fit_radial_polynomial(
            p, [](double, double v) { return v; }, 5),
        palomir::testing::contract_report("m == 4 || m == 6", "a radial fit has 4 or 6 terms"));
}

}  // namespace
}  // namespace palomir::io
