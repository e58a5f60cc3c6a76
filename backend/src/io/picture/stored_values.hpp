#pragma once

// Decoded rows as floats in the picture's own colour space, without colour
// conversion: what drawing a picture into a float context of its own colour
// space without alpha gives (colours composited on black, grey spread to three
// channels), with the alpha channel handed over beside them. Internal to the
// io module; one sink serves one decode.

#include <cstdint>
#include <functional>
#include <vector>

#include "picture/picture_source.hpp"

namespace palomir::io::detail {

class StoredValueSink final : public RowSink {
  public:
    // `row` receives the row index, width × 3 floats and, for pictures with
    // alpha, width alpha values from 0 to 1 (else null). Contract: a grey or
    // RGB layout.
    using RowHandler = std::function<void(std::uint32_t y, const float* rgb, const float* alpha)>;

    StoredValueSink(const PixelLayout& layout, RowHandler row);

    Status rows(std::uint32_t first, std::uint32_t count, const std::byte* data,
                std::size_t stride) override;

  private:
    PixelLayout layout_;
    RowHandler row_;
    std::vector<float> rgb_;
    std::vector<float> alpha_;
};

}  // namespace palomir::io::detail
