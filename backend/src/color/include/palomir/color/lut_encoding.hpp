#pragma once

// The eleven colour encodings a lookup table can be made for: primaries, white
// and transfer curve of each, and the matrices between the working space
// (linear Rec.2020, D65) and each encoding's linear RGB.
//
// The records are constant data. The matrices are derived together on the first
// call that needs them, under thread-safe one-time initialisation, and never
// change afterwards. Everything here may be called from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"

namespace palomir::color {

enum class LutEncoding : std::uint8_t {
    srgb = 0,
    rec709 = 1,
    display_p3 = 2,
    acescct = 3,
    arri_logc3 = 4,
    sony_slog3_sgamut3_cine = 5,
    sony_slog3_sgamut3 = 6,
    fujifilm_flog = 7,
    fujifilm_flog2 = 8,
    nikon_nlog = 9,
    davinci_intermediate = 10,
};

// The transfer curve of an encoding (its encode and decode functions are in
// lut_transfer.hpp).
enum class LutTransfer : std::uint8_t {
    srgb = 0,
    gamma_2_4 = 1,
    acescct = 2,
    arri_logc3 = 3,  // LogC3 at EI 800
    sony_slog3 = 4,
    fujifilm_flog = 5,
    fujifilm_flog2 = 6,
    nikon_nlog = 7,
    davinci_intermediate = 8,
};

struct LutEncodingInfo {
    LutEncoding encoding;
    std::string_view id;     // stored by the catalog, hashed with a table
    std::string_view label;  // shown to people
    Primaries primaries;
    Chromaticity white;
    LutTransfer transfer;
    bool display;  // display-referred rather than scene-referred
};

// The eleven records in enumeration order (record i describes encoding i).
std::span<const LutEncodingInfo> lut_encodings();

// Contract: `encoding` is one of the eleven values.
const LutEncodingInfo& lut_encoding_info(LutEncoding encoding);

// The encoding whose id is exactly `id` (case-sensitive, whole text).
std::optional<LutEncoding> lut_encoding_from_name(std::string_view id);

// From linear Rec.2020 (D65) to the encoding's linear RGB, including the
// Bradford adaptation to the encoding's white. A value outside the enumeration
// throws std::out_of_range ("array::at").
const Matrix3& rec2020_to_lut_encoding(LutEncoding encoding);

// The inverse of rec2020_to_lut_encoding, computed on every call. Throws like it.
Matrix3 lut_encoding_to_rec2020(LutEncoding encoding);

}  // namespace palomir::color
