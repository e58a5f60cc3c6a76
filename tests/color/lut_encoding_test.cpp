/*
 * Pins down the table of LUT encodings and the matrices that lead from linear Rec.2020 to each
 * encoding and back. The first tests treat the table as indexed by the enumeration value, so
 * position, id and name lookup must agree. The later ones compare matrices with known values, then
 * multiply each pair together to show that they undo each other. A value outside the enumeration
 * aborts in the record lookup but throws from the matrix functions.
 */
#include "palomir/color/lut_encoding.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace palomir::color {
namespace {

// Compares element by element with an absolute tolerance. The checks are non-fatal, so one run
// reports each element that is off, with its index.
void expect_lut_matrix_near(const Matrix3& actual, const Matrix3& expected, double tolerance) {
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(actual.elements[i], expected.elements[i], tolerance) << "element " << i;
    }
}

TEST(LutEncodings, AreListedInEnumerationOrderWithTheirIds) {
    const char* const ids[] = {"srgb",
                               "rec709",
                               "display_p3",
                               "acescct",
                               "arri_logc3",
                               "sony_slog3_sgamut3_cine",
                               "sony_slog3_sgamut3",
                               "fujifilm_flog",
                               "fujifilm_flog2",
                               "nikon_nlog",
                               "davinci_intermediate"};
    // A fatal check, because the loop below indexes the table up to entry 10 and must not run on a
    // shorter one.
    ASSERT_EQ(lut_encodings().size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) {
        const auto encoding = static_cast<LutEncoding>(i);
        EXPECT_EQ(lut_encodings()[i].encoding, encoding);
        EXPECT_EQ(lut_encoding_info(encoding).id, ids[i]);
        EXPECT_EQ(lut_encoding_from_name(ids[i]), encoding);
    }
}

TEST(LutEncodings, OnlyTheDisplayEncodingsAreDisplayReferred) {
    for (const LutEncodingInfo& info : lut_encodings()) {
        const bool expected = info.encoding == LutEncoding::srgb ||
                              info.encoding == LutEncoding::rec709 ||
                              info.encoding == LutEncoding::display_p3;
        EXPECT_EQ(info.display, expected) << info.id;
    }
}

TEST(LutEncodings, RecordsCarryTheirLabelsAndCurves) {
    const LutEncodingInfo& rec709 = lut_encoding_info(LutEncoding::rec709);
    EXPECT_EQ(rec709.label, "Rec.709 (gamma 2.4)");
    EXPECT_EQ(rec709.transfer, LutTransfer::gamma_2_4);
    EXPECT_EQ(rec709.primaries, k_srgb_primaries);
    const LutEncodingInfo& acescct = lut_encoding_info(LutEncoding::acescct);
    EXPECT_EQ(acescct.white, (Chromaticity{0.32168, 0.33767}));
    const LutEncodingInfo& davinci = lut_encoding_info(LutEncoding::davinci_intermediate);
    EXPECT_EQ(davinci.label, "DaVinci Intermediate, DaVinci Wide Gamut");
    EXPECT_EQ(davinci.primaries.blue, (Chromaticity{0.079, -0.1155}));
    EXPECT_EQ(lut_encoding_info(LutEncoding::sony_slog3_sgamut3_cine).transfer,
              LutTransfer::sony_slog3);
}

TEST(LutEncodingFromName, MatchesTheWholeIdExactly) {
    EXPECT_EQ(lut_encoding_from_name("srgb"), LutEncoding::srgb);
    // Each text is a near miss: other case, a trailing space or newline, nothing at all, or a mere
    // prefix. A lookup that trimmed, folded case or matched prefixes would accept one of them.
    for (const char* text : {"sRGB", "SRGB", "srgb ", "", "srg", "rec709\n"}) {
        EXPECT_FALSE(lut_encoding_from_name(text)) << '"' << text << '"';
    }
}

TEST(LutEncodingInfo, OfAValueOutsideTheEnumerationIsAContractFailure) {
    // The enumerators run from 0 to 10, so 11 is the first value without a record. The expected
    // text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH((void)lut_encoding_info(static_cast<LutEncoding>(11)),
                 "assertion failed: index < k_encodings.size\\(\\) && "
                 "k_encodings.at\\(index\\).encoding == encoding: the encodings are listed in "
                 "their order");
}

TEST(Rec2020ToLutEncoding, IsTheIdentityForTheRec2020Encodings) {
    for (const LutEncoding e :
         {LutEncoding::fujifilm_flog, LutEncoding::fujifilm_flog2, LutEncoding::nikon_nlog}) {
        // These encodings share the primaries and white of the working space, so nothing but
        // rounding may separate the matrix from the identity.
        expect_lut_matrix_near(rec2020_to_lut_encoding(e), Matrix3::identity(), 1e-14);
    }
}

TEST(Rec2020ToLutEncoding, OfSrgbAndRec709IsTheSameMatrix) {
    const Matrix3& srgb = rec2020_to_lut_encoding(LutEncoding::srgb);
    EXPECT_EQ(srgb, rec2020_to_lut_encoding(LutEncoding::rec709));
    // Each row sums to 1, for example 1.66049 - 0.58764 - 0.07285, so equal Rec.2020 components
    // stay equal and white remains white.
    expect_lut_matrix_near(srgb,
                           Matrix3{{1.66049, -0.58764, -0.07285,  //
                                    -0.12455, 1.13290, -0.00835,  //
                                    -0.01815, -0.10058, 1.11873}},
                           1e-5);
}

TEST(Rec2020ToLutEncoding, OfAcescctIncludesTheBradfordAdaptationToTheAcesWhite) {
    // The rows sum to 1 here too, although the two whites differ: the adaptation carries one white
    // onto the other. Without it, neutral colours would pick up a cast.
    expect_lut_matrix_near(rec2020_to_lut_encoding(LutEncoding::acescct),
                           Matrix3{{0.97489, 0.01960, 0.00551,  //
                                    0.00218, 0.99554, 0.00228,  //
                                    0.00480, 0.02453, 0.97067}},
                           1e-5);
}

TEST(LutEncodingToRec2020, InvertsEveryEncodingsMatrix) {
    for (const LutEncodingInfo& info : lut_encodings()) {
        expect_lut_matrix_near(
            lut_encoding_to_rec2020(info.encoding) * rec2020_to_lut_encoding(info.encoding),
            Matrix3::identity(), 1e-14);
    }
}

TEST(LutEncodingMatrices, ThrowOutOfRangeForAValueOutsideTheEnumeration) {
    // 11 is the first value past the enumeration and 255 lies well beyond it.
    for (const int value : {11, 255}) {
        const auto encoding = static_cast<LutEncoding>(value);
        // Caught by hand so that the message can be compared as well as the type; reaching the
        // line after the call means that nothing was thrown.
        try {
            (void)rec2020_to_lut_encoding(encoding);
            ADD_FAILURE() << "no exception for " << value;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "array::at");
        }
        EXPECT_THROW((void)lut_encoding_to_rec2020(encoding), std::out_of_range);
    }
}

}  // namespace
}  // namespace palomir::color
