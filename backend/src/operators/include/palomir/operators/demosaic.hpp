#pragma once

// Demosaicing (registry operator "demosaic"): the prepared single-channel
// colour-filter-array mosaic of a RAW file becomes a four-channel camera RGB
// image. A 6 x 6 pattern goes to the X-Trans subgraph (green in four
// directions, red and blue per direction, the most homogeneous directions
// averaged: seven stage kinds, sixteen nodes); every other pattern to the
// five-stage ratio-corrected demosaicing (RCD), which accepts only 2 x 2 Bayer
// patterns of red, green and blue. Every stage is a step node with one kernel
// that recomputes what it needs from its halo, so tiles are independent;
// pixels near the border read mirrored samples and follow the same rules as
// all others.
//
// The functions are pure (any thread); the nodes are immutable and shared
// between graphs.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/kernels/demosaic_rcd.hpp"
#include "palomir/kernels/demosaic_xtrans.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// The demosaiced image of `input`, a prepared mosaic: the X-Trans subgraph for
// a 6 x 6 pattern, RCD otherwise. The error of the subgraph's first node comes
// back unchanged (an input that is no Bayer or X-Trans mosaic). The last node
// has the cache policy `kept` (the others none): a checkpoint, unless the
// plan keeps the picture further on.
Result<pipeline::NodeId> add_demosaic(
    pipeline::Graph& graph, pipeline::NodeId input,
    pipeline::CachePolicy kept = pipeline::CachePolicy::checkpoint);

// The five RCD nodes after `input`; returns the last one, whose image is
// camera RGB with 1 in channel 3. Errors of the first node (texts after
// "node 'demosaic.rcd_directions' cannot process its input: "): "input 0 is
// not single-channel linear raw data", "input 0 does not have a 2x2 Bayer
// pattern of red, green, and blue sites", "a {w}x{h} image is smaller than 8
// pixels on a side".
Result<pipeline::NodeId> add_rcd_demosaic(
    pipeline::Graph& graph, pipeline::NodeId input,
    pipeline::CachePolicy kept = pipeline::CachePolicy::checkpoint);

// The colours at (0, 0), (1, 0), (0, 1) and (1, 1) of a 2 x 2 pattern with
// green on one diagonal and red and blue on the other; nothing for any other
// pattern.
std::optional<std::array<io::CfaColor, 4>> bayer_colors(const io::CfaPattern& pattern);

// The RCD kernels' block for a first input of `descriptor` (its geometry and
// origins zero). Contract: the input has a Bayer pattern.
kernels::shared::DemosaicParameters stage_parameters(const pipeline::ImageDescriptor& descriptor);

// The result of analysing a 6 x 6 pattern.
struct XTransLayout {
    // Site colours and the offsets e0 to e7 of each position of the green
    // period, as the kernels read them.
    kernels::shared::XTransLayoutTable table{};
    std::uint32_t solitary_column = 0;  // of the solitary green in the 3 x 3 period
    std::uint32_t solitary_row = 0;
    // Positions 0 to 5 about which the pattern is mirror-symmetric, ascending.
    std::vector<std::uint32_t> column_axes;
    std::vector<std::uint32_t> row_axes;
};

// A layout, or the text that says why the pattern is no X-Trans pattern.
struct XTransAnalysis {
    std::optional<XTransLayout> layout;
    std::string problem;
};

XTransAnalysis xtrans_layout(const io::CfaPattern& pattern);

// The mirror lines of an image's edges: the first column axis among 0, 1, 2
// and the first of size - 1, size - 2, size - 3 whose remainder modulo 6 is an
// axis; nothing when either is missing.
struct EdgeAxes {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
std::optional<EdgeAxes> edge_axes(const std::vector<std::uint32_t>& axes, std::uint32_t size);

// What every X-Trans node needs of its first input: the kernels' block (its
// geometry and origins zero), the layout table and the pattern's axes.
struct XTransSetup {
    kernels::shared::XTransParameters block{};
    kernels::shared::XTransLayoutTable table{};
    std::vector<std::uint32_t> column_axes;
    std::vector<std::uint32_t> row_axes;
};

// Contracts: the input has an X-Trans pattern with axes near every edge, and
// direction < 4.
XTransSetup setup_of(const pipeline::ImageDescriptor& descriptor, std::uint32_t direction);

// How the X-Trans nodes complete red and blue per direction: `blocks`, one
// node ("demosaic.xtrans_interpolation") that runs every stage after the
// greens block by block, the direction images never reaching memory;
// `chained`, one node a direction ("demosaic.xtrans_direction") that runs the
// solitary, red-blue and green-block stages block by block, their images
// between them never reaching memory, and one node
// ("demosaic.xtrans_direction_combine") for the derivatives, the homogeneity
// and the combine, block by block too; `staged`, a node for each stage. All
// give the same bits.
enum class XTransDirections : std::uint8_t { blocks, chained, staged };

// The X-Trans nodes after `input` (two in blocks, six chained, sixteen
// staged); returns the last, which combines the directions. Errors of the
// first node ("demosaic.xtrans_green") as for RCD, and "input 0: " with the
// analysis text, "input 0: the pattern has no axis of symmetry near an edge".
Result<pipeline::NodeId> add_xtrans_demosaic(
    pipeline::Graph& graph, pipeline::NodeId input,
    pipeline::CachePolicy kept = pipeline::CachePolicy::checkpoint,
    XTransDirections directions = XTransDirections::blocks);

}  // namespace palomir::operators
