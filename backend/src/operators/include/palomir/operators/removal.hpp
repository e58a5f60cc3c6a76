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
#include "palomir/operators/model_io.hpp"
#include "palomir/operators/retouch.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// The side of the model's coarse painting (the `forms`).
inline constexpr std::uint32_t k_removal_form_size = 512;

// A square of the picture around a spot and its grids.
struct RemovalWindow {
    std::int64_t x = 0;          // top-left corner in picture pixels; negative when
    std::int64_t y = 0;          // the window is larger than the picture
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

// The stored result of one inpainting: the fill's colours, one per model
// cell of the window's box (`change` is right - left cells wide and bottom -
// top high, absolute colours in linear Rec.2020), and the box they cover in
// fractions of W and H.
struct RemovalFill {
    ModelChange change;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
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

// The encoding of the analysis image (`analysis`² RGBA pixels, contract):
// model_encoding without the pixels the spot covers.
ModelEncoding removal_encoding(std::span<const float> analysis, const RemovalWindow& window);

// The model's input at `side` (512 for the forms, `model` for the details)
// into `input`: the encoded red, green and blue planes, then the mask, each
// side x side floats. The analysis holds `analysis`² RGBA pixels and the
// input 4 x side² floats (contract).
void removal_model_input(std::span<const float> analysis, const RemovalWindow& window,
                         const ModelEncoding& encoding, std::uint32_t side, std::span<float> input);

// The fill's three half-float planes (as bit patterns) from the model's
// paintings: `forms` three planes of 512², `details` three planes of
// `model`² unless the model side is 512; the painting where the spot covers
// a cell, the analysis's own colours elsewhere, each through the encoding's
// decoding. The spans hold what they need (contract).
void removal_fill(std::span<const float> analysis, const RemovalWindow& window,
                  const ModelEncoding& encoding, std::span<const float> forms,
                  std::span<const float> details, std::span<std::uint16_t> fill);

// The fill resampled to `picture` and blended in under the spot's weight and
// opacity: "retouch.removal_rows" (the fill across, into the columns of the
// spot's box) and "retouch.removal" on the picture and those rows. The data
// passed retouch_data as a removal, the fill is non-null with samples and a
// box (contracts). The picture itself when the spot covers none of it.
Result<pipeline::NodeId> add_retouch_removal(pipeline::Graph& graph, pipeline::NodeId picture,
                                             const RetouchData& data,
                                             std::shared_ptr<const RemovalFill> fill);

}  // namespace palomir::operators
