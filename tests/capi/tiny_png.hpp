#pragma once

// A small 8-bit RGB PNG file made without any picture library: the tests of
// the loaded library hold no copy of the backend's own code, so they write the
// pictures they import themselves.

#include <cstdint>
#include <string>

namespace palomir::testing {

// The bytes of a `width` × `height` PNG whose red rises from left to right,
// whose green rises from top to bottom and whose blue is constant. Stored
// (uncompressed) deflate blocks keep it short to write; small sizes only.
std::string tiny_png(std::uint32_t width, std::uint32_t height);

}  // namespace palomir::testing
