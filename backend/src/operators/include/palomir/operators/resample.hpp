#pragma once

// Resampling an image to another size: a separable Lanczos filter of three
// lobes, widened by the reduction factor when the image shrinks. Each axis
// that changes gets one pass, horizontal first; the last pass is a
// checkpoint.
//
// resample_data and resample_taps are pure functions; add_resample runs on
// the thread that builds the graph; the nodes are immutable and shared
// between graphs. Any thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

// The longest axis, in pixels, that an image may have on either side of a
// resampling.
inline constexpr std::uint32_t k_max_resample_length = 16777216;

struct ResampleData {
    pipeline::ImageSize output_size;
};

// INVALID_ARGUMENT "the image cannot be resampled" (argument "output_size")
// when the output is empty, equals the input, or an axis of the input (first)
// or of the output is longer than k_max_resample_length.
Result<ResampleData> resample_data(pipeline::ImageSize input, pipeline::ImageSize output);

// The filter of a run of output positions along one axis.
struct ResampleTaps {
    // Per position, the absolute input index of its first tap; taps may lie
    // before the input's start or past its end.
    std::vector<std::int32_t> first_taps;
    std::vector<std::uint32_t> tap_counts;
    std::uint32_t max_taps = 0;
    // max_taps per position, row after row; the first tap_counts of a row are
    // used (summing to 1), the rest are 0.
    std::vector<float> weights;
};

// The taps of output positions [first, first + count) of an axis resampled
// from input_length to output_length pixels. Contracts: output_length is
// above 0 and differs from input_length, both are at most
// k_max_resample_length, and the positions lie within output_length.
ResampleTaps resample_taps(std::uint32_t input_length, std::uint32_t output_length,
                           std::uint32_t first, std::uint32_t count);

// Adds the passes that take `input` (a node of the graph, contract) to
// data.output_size: "resample.horizontal" when the width changes, then
// "resample.vertical" when the height does. Returns the last node added.
// resample_data's error for the input's size, or the graph's error, comes
// back unchanged.
Result<pipeline::NodeId> add_resample(pipeline::Graph& graph, pipeline::NodeId input,
                                      const ResampleData& data);

namespace detail {

// One pass: axis 0 "resample.horizontal", 1 "resample.vertical", to
// output_length pixels along it. For add_resample, and for benchmarks that
// must not find the last pass in the node cache.
std::shared_ptr<const pipeline::Node> resample_node(std::uint8_t axis, std::uint32_t output_length,
                                                    pipeline::CachePolicy policy);

}  // namespace detail

}  // namespace palomir::operators
