#pragma once

// Colour management of pictures through Little CMS 2: the ICC profiles that
// written pictures carry, and the conversion of a picture's stored values into
// linear light of a chosen set of primaries (the working space, or Display P3
// for thumbnails). Internal to the io module.
//
// Profiles are built on each call; a converter is built for one picture and
// used by one thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_color.hpp"
#include "picture/picture_source.hpp"

namespace palomir::io::detail {

// The ICC profile (version 4) of a colour pictures are written in. Empty only
// when Little CMS cannot build it.
std::vector<std::uint8_t> icc_profile_of(PictureColor color);

// The ICC profile of linear light with the given primaries and the D65 white.
std::vector<std::uint8_t> linear_icc_profile(const color::Primaries& primaries);

// Turns rows of stored samples into linear light with the target primaries and
// the D65 white: four floats a pixel, red, green, blue and alpha, alpha
// premultiplied, values unbounded. An embedded profile that cannot be read, or
// that does not match the pixels' colour model, is ignored in favour of the
// defaults.
class LinearConverter {
  public:
    virtual ~LinearConverter() = default;
    // `row` holds layout.width pixels of the layout the converter was made for.
    virtual void convert(const std::byte* row, float* rgba) = 0;
};

// Fails (decode_failed) only when Little CMS cannot build the transform.
Result<std::unique_ptr<LinearConverter>> make_linear_converter(const PixelLayout& layout,
                                                               const ColorDescription& color,
                                                               const color::Primaries& target);

}  // namespace palomir::io::detail
