#pragma once

// Shrinks a picture of four floats a pixel by area averaging: every output
// pixel is the mean of the input area it covers, partial pixels weighted by
// their share. Rows are fed in order from the top and folded in at once, so
// only the output and one row are held. Internal to the io module; one
// resampler serves one picture on one thread.

#include <cstdint>
#include <vector>

namespace palomir::io::detail {

class AreaResampler {
  public:
    // Contract: 1 ≤ output ≤ input on each axis. Throws std::bad_alloc when
    // the output does not fit in memory.
    AreaResampler(std::uint32_t input_width, std::uint32_t input_height, std::uint32_t output_width,
                  std::uint32_t output_height);

    // Row `y` of the input, input_width × 4 floats. Rows come in order.
    void add_row(std::uint32_t y, const float* row);

    // The output, output_width × output_height × 4 floats, once every row was
    // added.
    std::vector<float>& output() { return output_; }

  private:
    std::uint32_t output_width_;
    std::uint32_t output_height_;
    double row_scale_;
    // For each output column, its first input column, how many it covers and
    // where its weights start in weights_.
    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> count_;
    std::vector<std::uint32_t> offset_;
    std::vector<float> weights_;
    std::vector<float> reduced_;
    std::vector<float> output_;
};

}  // namespace palomir::io::detail
