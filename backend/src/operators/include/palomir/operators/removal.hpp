#pragma once

// Object removal: a retouch spot that an inpainting model paints. The graph
// reduces a square window of the full-resolution picture around the spot to
// an analysis image (mean colours in the model's primaries and the spot's
// coverage, at most 1024 pixels a side); outside the graph, the model's input
// is made from it and the model's paintings are combined into a fill of the
// spot's box; once a fill exists, the graph resamples it to the picture and
// blends it in under the spot's soft weight and opacity.
//
// Units as for every retouch spot: W x H the picture's pixels, L = max(W, H).
//
// Pure functions; the nodes are immutable once built and shared between
// graphs, and the functions that make the model's input and the fill touch
// only their arguments, so any thread may call them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "palomir/foundation/error.hpp"
#include "palomir/operators/retouch.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// The side of the model's coarse painting (the `forms`).
inline constexpr std::uint32_t k_removal_form_size = 512;

// A square of the picture around a spot and its grids.
struct RemovalWindow {
    std::int64_t x = 0;  // top-left corner in picture pixels; negative when
    std::int64_t y = 0;  // the window is larger than the picture
    std::uint32_t size = 0;      // side in picture pixels
    std::uint32_t analysis = 0;  // the analysis image's side: min(size, 1024)
    std::uint32_t model = 0;     // the model's side: 512 or 1024
    // The spot's box in model cells with a margin of one cell (right and
    // bottom exclusive).
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;

    friend bool operator==(const RemovalWindow&, const RemovalWindow&) = default;
};

// The window of a checked removal (contract "the spot was checked and
// removes"); empty when the spot covers no pixel of the picture.
std::optional<RemovalWindow> removal_window(const RetouchData& data, pipeline::ImageSize size);

// The analysis of `window` on the full-resolution picture: partial cells,
// their reduction, then the analysis image (`analysis`² pixels, data).
// Returns the analysis node or the first error.
Result<pipeline::NodeId> add_removal_analysis(pipeline::Graph& graph, pipeline::NodeId picture,
                                              const RetouchData& data, const RemovalWindow& window);

// The box that the fill's cells cover, in fractions of W and H: left, top,
// right, bottom.
std::array<double, 4> removal_box(const RemovalWindow& window, pipeline::ImageSize size);

}  // namespace palomir::operators
