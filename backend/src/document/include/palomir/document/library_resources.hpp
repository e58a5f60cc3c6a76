#pragma once

// The library resources that documents name by identifier, as documents and
// the renderer use them once the catalog has loaded them: a lookup table with
// its encodings, a mask image's weights, and a lens profile.
//
// Plain values owned by whoever holds them; they enforce no invariant
// themselves: the catalog checks each one against its identifier (the content
// hashes of content_hash.hpp) when it stores and when it loads it. Shared
// between threads only as constants.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "palomir/color/lut_encoding.hpp"
#include "palomir/io/lens_profile.hpp"
#include "palomir/io/lut3d.hpp"

namespace palomir::document {

struct LutDefinition {
    // lut_content_hash of the table and the two encodings.
    std::string identifier;
    io::Lut3D table;
    // What the table's input values and its output values are encoded in.
    color::LutEncoding input_encoding = color::LutEncoding::srgb;
    color::LutEncoding output_encoding = color::LutEncoding::srgb;
};

struct MaskImage {
    // mask_image_content_hash of the size and the weights.
    std::string identifier;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // One weight per pixel, row after row: width x height of them.
    std::vector<std::uint8_t> weights;
};

struct LensProfileDefinition {
    // lens_profile_content_hash of the profile file's bytes.
    std::string identifier;
    // The parsed profile; the renderer passes it on unchanged.
    std::shared_ptr<const io::LensProfile> profile;
};

}  // namespace palomir::document
