#pragma once

// The colour a render's output is encoded in: primaries and transfer curve,
// and the output colour of each colour space that pictures are written in.
//
// Plain values and pure functions: any thread.

#include <cstdint>

#include "palomir/io/picture_color.hpp"

namespace palomir::pipeline {

enum class OutputPrimaries : std::uint8_t {
    rec2020 = 0,
    display_p3 = 1,
    srgb = 2,
    adobe_rgb = 3,
};

enum class TransferFunction : std::uint8_t {
    linear = 0,
    srgb = 1,
    adobe_rgb = 2,
};

// Two bytes, passed by value.
struct OutputColor {
    OutputPrimaries primaries = OutputPrimaries::rec2020;
    TransferFunction transfer = TransferFunction::linear;

    friend bool operator==(const OutputColor&, const OutputColor&) = default;
};
static_assert(sizeof(OutputColor) == 2);

// The primaries and curve a picture colour space encodes. The seven colour
// spaces have seven distinct output colours, so the engine maps an output colour
// back to its picture colour by the same table. A value outside the enumeration
// ends the process.
OutputColor output_color_of(io::PictureColor color);

}  // namespace palomir::pipeline
