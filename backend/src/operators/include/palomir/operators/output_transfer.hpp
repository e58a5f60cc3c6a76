#pragma once

// The kernels' number of each output transfer curve.
//
// A pure function; any thread.

#include <cstdint>

#include "palomir/pipeline/output_color.hpp"

namespace palomir::operators::detail {

// Linear 0, sRGB 1, Adobe RGB 2; a value outside the enumeration ends the
// process ("every TransferFunction value has a kernel number").
std::uint32_t output_transfer_constant(pipeline::TransferFunction transfer);

}  // namespace palomir::operators::detail
