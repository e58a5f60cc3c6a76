/*
 * Describes the colour encodings a LUT can use and converts linear Rec.2020 colours to and from
 * their RGB spaces. A constant table holds the names, primaries, white and transfer curve of each
 * encoding, at the position given by its enumeration value. From that table one matrix per
 * encoding is derived on first use and then shared. The matrices account for primaries and white
 * alone; the curve is merely named here and has to be applied separately.
 */
#include "palomir/color/lut_encoding.hpp"

#include <array>
#include <cstddef>
#include <stdexcept>

#include "palomir/foundation/check.hpp"

namespace palomir::color {
namespace {

// Each set lists the xy pairs of red, green and blue. A negative y marks an imaginary primary,
// which matrix arithmetic handles like any other.
constexpr Primaries k_aces_ap1{{0.713, 0.293}, {0.165, 0.83}, {0.128, 0.044}};
constexpr Primaries k_arri_wide_gamut_3{{0.684, 0.313}, {0.221, 0.848}, {0.0861, -0.102}};
constexpr Primaries k_sgamut3_cine{{0.766, 0.275}, {0.225, 0.8}, {0.089, -0.087}};
constexpr Primaries k_sgamut3{{0.73, 0.28}, {0.14, 0.855}, {0.1, -0.05}};
constexpr Primaries k_davinci_wide_gamut{{0.8, 0.313}, {0.1682, 0.9877}, {0.079, -0.1155}};
constexpr Chromaticity k_aces_white{0.32168, 0.33767};

// The position of an entry must equal the numeric value of its enumerator, because lookups use
// that value as the index. A new encoding therefore needs its row in enumeration order and a
// larger array size.
constexpr std::array<LutEncodingInfo, 11> k_encodings{{
    {LutEncoding::srgb, "srgb", "sRGB", k_srgb_primaries, k_d65_white, LutTransfer::srgb, true},
    {LutEncoding::rec709, "rec709", "Rec.709 (gamma 2.4)", k_srgb_primaries, k_d65_white,
     LutTransfer::gamma_2_4, true},
    {LutEncoding::display_p3, "display_p3", "Display P3", k_display_p3_primaries, k_d65_white,
     LutTransfer::srgb, true},
    {LutEncoding::acescct, "acescct", "ACEScct", k_aces_ap1, k_aces_white, LutTransfer::acescct,
     false},
    {LutEncoding::arri_logc3, "arri_logc3", "ARRI LogC3 (EI 800), ARRI Wide Gamut 3",
     k_arri_wide_gamut_3, k_d65_white, LutTransfer::arri_logc3, false},
    {LutEncoding::sony_slog3_sgamut3_cine, "sony_slog3_sgamut3_cine", "Sony S-Log3, S-Gamut3.Cine",
     k_sgamut3_cine, k_d65_white, LutTransfer::sony_slog3, false},
    {LutEncoding::sony_slog3_sgamut3, "sony_slog3_sgamut3", "Sony S-Log3, S-Gamut3", k_sgamut3,
     k_d65_white, LutTransfer::sony_slog3, false},
    {LutEncoding::fujifilm_flog, "fujifilm_flog", "Fujifilm F-Log, F-Gamut", k_rec2020_primaries,
     k_d65_white, LutTransfer::fujifilm_flog, false},
    {LutEncoding::fujifilm_flog2, "fujifilm_flog2", "Fujifilm F-Log2, F-Gamut", k_rec2020_primaries,
     k_d65_white, LutTransfer::fujifilm_flog2, false},
    {LutEncoding::nikon_nlog, "nikon_nlog", "Nikon N-Log, N-Gamut", k_rec2020_primaries,
     k_d65_white, LutTransfer::nikon_nlog, false},
    {LutEncoding::davinci_intermediate, "davinci_intermediate",
     "DaVinci Intermediate, DaVinci Wide Gamut", k_davinci_wide_gamut, k_d65_white,
     LutTransfer::davinci_intermediate, false},
}};

using EncodingMatrices = std::array<Matrix3, k_encodings.size()>;

EncodingMatrices derive_rec2020_to() {
    EncodingMatrices matrices;
    for (std::size_t index = 0; index < k_encodings.size(); ++index) {
        const LutEncodingInfo& info = k_encodings.at(index);
        PALOMIR_CHECK(info.encoding == static_cast<LutEncoding>(index),
                      "the encodings are listed in their order");
        // Primaries alone do not fix the matrix: the white sets how much each of the three
        // contributes.
        const std::optional<Matrix3> to_xyz = rgb_to_xyz(info.primaries, xyz_of(info.white));
        PALOMIR_CHECK(to_xyz.has_value(), "every encoding's primaries form an RGB space");
        const std::optional<Matrix3> from_xyz = inverse(*to_xyz);
        PALOMIR_CHECK(from_xyz.has_value(), "an RGB space's matrix has an inverse");
        const std::optional<Matrix3> adapt =
            adaptation_matrix(k_bradford, xyz_of(k_d65_white), xyz_of(info.white));
        PALOMIR_CHECK(adapt.has_value(), "D65 adapts to every encoding's white");
        // Read from right to left: Rec.2020 to XYZ, then Bradford adaptation from D65 to the
        // encoding's white, then XYZ to the encoding's RGB. The adaptation matters for ACEScct,
        // the one entry whose white is not D65.
        matrices.at(index) = *from_xyz * (*adapt * rec2020_to_xyz());
    }
    return matrices;
}

const EncodingMatrices& rec2020_to_matrices() {
    // A function-local static is initialised once even when several threads arrive together, and
    // references to it stay valid until the program ends.
    static const EncodingMatrices matrices = derive_rec2020_to();
    return matrices;
}

// The matrices are indexed checked: a value outside the enumeration is a
// programming error that surfaces as the standard exception.
const Matrix3& matrix_at(LutEncoding encoding) {
    const auto index = static_cast<std::size_t>(encoding);
    if (index >= k_encodings.size()) {
        throw std::out_of_range("array::at");
    }
    return rec2020_to_matrices()[index];
}

}  // namespace

std::span<const LutEncodingInfo> lut_encodings() { return k_encodings; }

const LutEncodingInfo& lut_encoding_info(LutEncoding encoding) {
    const auto index = static_cast<std::size_t>(encoding);
    // The range test comes first so that a bad index fails this check before the table is read.
    PALOMIR_CHECK(index < k_encodings.size() && k_encodings.at(index).encoding == encoding,
                  "the encodings are listed in their order");
    return k_encodings[index];
}

// The match is exact and case-sensitive. An unknown name is an ordinary result here, not an error.
std::optional<LutEncoding> lut_encoding_from_name(std::string_view id) {
    for (const LutEncodingInfo& info : k_encodings) {
        if (info.id == id) {
            return info.encoding;
        }
    }
    return std::nullopt;
}

const Matrix3& rec2020_to_lut_encoding(LutEncoding encoding) { return matrix_at(encoding); }

Matrix3 lut_encoding_to_rec2020(LutEncoding encoding) {
    // The inverse is computed anew on each call and returned by value, unlike the shared forward
    // matrix, so a loop over pixels should fetch it once beforehand.
    const std::optional<Matrix3> inverted = inverse(matrix_at(encoding));
    PALOMIR_CHECK(inverted.has_value(), "an encoding's matrix has an inverse");
    return *inverted;
}

}  // namespace palomir::color
