#include "palomir/kernels/demosaic_xtrans.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "demosaic_rows.hpp"
#include "kernels.hpp"
#include "palomir/kernels/demosaic_xtrans_lanes.hpp"
#include "palomir/kernels/scratch_pool.hpp"

namespace palomir::kernels {

namespace {

using shared::XTransLayoutTable;
using shared::XTransParameters;
using xtrans::DirectionSpans;
using xtrans::PixelSpan;

constexpr BindingDeclaration k_green_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "mosaic"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
    constant_binding(1, sizeof(XTransLayoutTable), "layout"),
};

constexpr BindingDeclaration k_solitary_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "mosaic"),
    texture_binding(1, BindingAccess::read_only, "greens"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
    constant_binding(1, sizeof(XTransLayoutTable), "layout"),
};

constexpr BindingDeclaration k_direction_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
    constant_binding(1, sizeof(XTransLayoutTable), "layout"),
};

constexpr BindingDeclaration k_direction_chain_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "mosaic"),
    texture_binding(1, BindingAccess::read_only, "greens"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
    constant_binding(1, sizeof(XTransLayoutTable), "layout"),
};

constexpr BindingDeclaration k_derivatives_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "horizontal"),
    texture_binding(1, BindingAccess::read_only, "vertical"),
    texture_binding(2, BindingAccess::read_only, "diagonal"),
    texture_binding(3, BindingAccess::read_only, "anti_diagonal"),
    texture_binding(4, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
};

constexpr BindingDeclaration k_direction_combine_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "horizontal"),
    texture_binding(1, BindingAccess::read_only, "vertical"),
    texture_binding(2, BindingAccess::read_only, "diagonal"),
    texture_binding(3, BindingAccess::read_only, "anti_diagonal"),
    texture_binding(4, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
};

constexpr BindingDeclaration k_homogeneity_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "derivatives"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
};

constexpr BindingDeclaration k_combine_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "homogeneity"),
    texture_binding(1, BindingAccess::read_only, "horizontal"),
    texture_binding(2, BindingAccess::read_only, "vertical"),
    texture_binding(3, BindingAccess::read_only, "diagonal"),
    texture_binding(4, BindingAccess::read_only, "anti_diagonal"),
    texture_binding(5, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
};

// The block, checked: mirror axes within the stages' reach of each edge, so
// that no mirrored coordinate leaves the image, and a direction of 0 to 3.
bool read_parameters(const DispatchRecord& dispatch, XTransParameters& p) {
    if (!read_argument(dispatch, 0, p)) return false;
    const auto near = [](std::uint32_t axis, std::uint32_t edge) {
        return axis <= edge && edge - axis < static_cast<std::uint32_t>(k_xtrans_reach);
    };
    return p.width >= 2 * k_xtrans_reach + 2 && p.height >= 2 * k_xtrans_reach + 2 &&
           p.left < static_cast<std::uint32_t>(k_xtrans_reach) && near(p.right, p.width - 1) &&
           p.top < static_cast<std::uint32_t>(k_xtrans_reach) && near(p.bottom, p.height - 1) &&
           p.solitary_column < 3 && p.solitary_row < 3 && p.direction < k_xtrans_directions;
}

// The layout table, checked: colours 0 to 2 and offsets within the reach of
// the green estimates (three times an offset stays within it).
bool read_layout(const DispatchRecord& dispatch, XTransLayoutTable& t) {
    if (!read_argument(dispatch, 1, t)) return false;
    for (const std::uint32_t c : t.colors) {
        if (c > 2) return false;
    }
    for (const auto& position : t.offsets) {
        for (const auto& e : position) {
            if (e[0] < -2 || e[0] > 2 || e[1] < -2 || e[1] > 2) return false;
        }
    }
    return true;
}

// At red and blue sites the estimates reach twice e0 and e1 and three times
// e4 and e5: each at most one pixel in x and in y.
bool green_reach_holds(const XTransLayoutTable& t) {
    for (std::uint32_t site = 0; site < 36; ++site) {
        if (t.colors[site] == 1) continue;
        const auto& e = t.offsets[3 * ((site / 6) % 3) + (site % 6) % 3];
        for (const std::size_t k : {0u, 1u, 4u, 5u}) {
            if (e[k][0] < -1 || e[k][0] > 1 || e[k][1] < -1 || e[k][1] > 1) return false;
        }
    }
    return true;
}

// The green stage with interior runs of V (Float4, Float8 or Float16): the
// estimates at red and blue sites, four ninths of the pattern, are most of a
// row's work, and runs take them one column of the period at a time.
struct Green {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        XTransParameters p;
        XTransLayoutTable t;
        if (!read_parameters(dispatch, p) || !read_layout(dispatch, t) || !green_reach_holds(t)) {
            return k_bad_arguments;
        }
        xtrans::RowSitesOf sites(p, t);
        return demosaic_rows<V, 4, 1>(
            dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p), {3},
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                xtrans::green(p, t, x, y, w[0], out);
            },
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                V v[4];
                xtrans::green_lanes(sites.at(y), x, w[0], v);
                store_lanes(out, v, 4);
            });
    }
};

int run_solitary(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    XTransParameters p;
    XTransLayoutTable t;
    if (!read_parameters(dispatch, p) || !read_layout(dispatch, t)) return k_bad_arguments;
    return demosaic_rows<Float4, 4, 1, 4>(
        dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p), {2, 2},
        [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
            xtrans::solitary(p, t, x, y, w[0], w[1], out);
        },
        whole_runs(
            [&](std::int64_t x, std::int64_t y, const auto& w, std::int64_t count, float* out) {
                xtrans::solitary_pixels(p, t, x, x + count - 1, y,
                                        DirectWindow{w[0].centre, w[0].row, w[0].pixel},
                                        DirectWindow{w[1].centre, w[1].row, w[1].pixel}, out);
            }));
}

int run_red_blue(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    XTransParameters p;
    XTransLayoutTable t;
    if (!read_parameters(dispatch, p) || !read_layout(dispatch, t)) return k_bad_arguments;
    return demosaic_rows<Float4, 4, 4>(
        dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p), {3},
        [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
            xtrans::red_blue(p, t, x, y, w[0], out);
        },
        whole_runs(
            [&](std::int64_t x, std::int64_t y, const auto& w, std::int64_t count, float* out) {
                xtrans::red_blue_pixels(p, t, x, x + count - 1, y,
                                        DirectWindow{w[0].centre, w[0].row, w[0].pixel}, out);
            }));
}

int run_green_blocks(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    XTransParameters p;
    XTransLayoutTable t;
    if (!read_parameters(dispatch, p) || !read_layout(dispatch, t)) return k_bad_arguments;
    return demosaic_rows<Float4, 4, 4>(
        dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p),
        {xtrans::green_block_reach(p, t)},
        [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
            xtrans::green_blocks(p, t, x, y, w[0], out);
        },
        whole_runs(
            [&](std::int64_t x, std::int64_t y, const auto& w, std::int64_t count, float* out) {
                xtrans::green_block_pixels(p, t, x, x + count - 1, y,
                                           DirectWindow{w[0].centre, w[0].row, w[0].pixel}, out);
            }));
}

// One stage of a direction's chain run over `out` as its own dispatch would
// run it: the block `p` with that geometry and those origins, the textures
// as bound, 64 x 16 threads a group.
int run_chain_stage(int (*stage)(const DispatchRecord&, std::uint64_t, std::uint64_t),
                    const DispatchRecord& dispatch, XTransParameters p, const PixelSpan& out,
                    std::initializer_list<std::pair<TextureArgument, const PixelSpan*>> inputs,
                    const TextureArgument& output) {
    DispatchRecord record{};
    record.grid = {static_cast<std::uint64_t>(out.width()),
                   static_cast<std::uint64_t>(out.height()), 1};
    record.threads_per_group = {k_execution_width, 16, 1};
    record.groups = {
        static_cast<std::uint32_t>((out.width() + k_execution_width - 1) / k_execution_width),
        static_cast<std::uint32_t>((out.height() + 15) / 16), 1};
    record.constants = dispatch.constants;
    record.constant_count = dispatch.constant_count;
    p.geometry.x = static_cast<std::uint32_t>(out.x0);
    p.geometry.y = static_cast<std::uint32_t>(out.y0);
    p.geometry.width = static_cast<std::uint32_t>(out.width());
    p.geometry.height = static_cast<std::uint32_t>(out.height());
    std::size_t i = 0;
    for (const auto& [texture, span] : inputs) {
        record.textures[i] = texture;
        if (span != nullptr) {
            p.origins.x[i] = static_cast<std::uint32_t>(span->x0);
            p.origins.y[i] = static_cast<std::uint32_t>(span->y0);
        }
        ++i;
    }
    record.textures[i] = output;
    record.buffers[0] = {reinterpret_cast<std::byte*>(&p), sizeof p};
    record.buffers[1] = dispatch.buffers[1];
    const std::uint64_t groups = std::uint64_t{record.groups.width} * record.groups.height;
    return stage(record, 0, groups);
}

// The memory a call of the block-by-block passes computes its blocks in,
// borrowed from the passes' pool for the call and kept for the calls after it
// until the passes have gone unused for a while (ScratchPool).
struct BlockScratch {
    // Stages 1 and 2 near the edges (run_staged_chain).
    ScratchVector<float> solitary;
    ScratchVector<float> red_blue;
    // Stages 4 and 5 (combine_block).
    ScratchVector<float> derivatives;
    ScratchVector<float> homogeneity;
    // The four direction images of a block (run_interpolation).
    ScratchVector<float> directions[4];
    // Stages 1 to 3 in one pass.
    xtrans::DirectionChainRows rows;
};

ScratchPool<BlockScratch>& block_scratch() {
    static auto* const pool = new ScratchPool<BlockScratch>();
    return *pool;
}

// A block's image of stage 1 or 2, four floats a pixel, in memory the
// call keeps for its next blocks.
TextureArgument block_image(ScratchVector<float>& memory, const PixelSpan& span) {
    const auto width = static_cast<std::size_t>(span.width());
    const auto height = static_cast<std::size_t>(span.height());
    if (memory.size() < 4 * width * height) memory.resize(4 * width * height);
    return {reinterpret_cast<std::byte*>(memory.data()), 16 * width,
            static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
            PixelFormat::rgba32_float};
}

// Stages 1 to 3 over the output pixels `span` (image coordinates), each
// stage by its own kernel into the call's scratch, the solitary and red-blue
// images over the pixels the next stage reads, the last stage into the
// output. Every pixel a stage computes is computed as its own dispatch
// computes it, so the bits are those of the three dispatches.
int run_staged_chain(BlockScratch& scratch, const DispatchRecord& dispatch,
                     const XTransParameters& p, const XTransLayoutTable& t, const PixelSpan& span) {
    const TextureArgument& out = dispatch.textures[2];
    const std::int64_t ox = span.x0 - p.geometry.x;
    const std::int64_t oy = span.y0 - p.geometry.y;
    // The span's part of the output, its texels those of the span's pixels.
    if (!texels_inside(out, ox, oy + span.height() - 1, static_cast<std::uint64_t>(span.width()))) {
        return k_bad_arguments;
    }
    TextureArgument span_out = out;
    span_out.base = reinterpret_cast<std::byte*>(writable_texel(out, ox, oy));
    span_out.width = static_cast<std::uint32_t>(span.width());
    span_out.height = static_cast<std::uint32_t>(span.height());
    const TextureArgument& mosaic = dispatch.textures[0];
    const TextureArgument& greens = dispatch.textures[1];
    const PixelSpan mosaic_at{p.origins.x[0], p.origins.y[0], 0, 0};
    const PixelSpan greens_at{p.origins.x[1], p.origins.y[1], 0, 0};
    const DirectionSpans spans = xtrans::direction_spans(p, t, span);
    const TextureArgument solitary = block_image(scratch.solitary, spans.solitary);
    const TextureArgument red_blue = block_image(scratch.red_blue, spans.red_blue);
    if (int status = run_chain_stage(run_solitary, dispatch, p, spans.solitary,
                                     {{mosaic, &mosaic_at}, {greens, &greens_at}}, solitary);
        status != 0) {
        return status;
    }
    if (int status = run_chain_stage(run_red_blue, dispatch, p, spans.red_blue,
                                     {{solitary, &spans.solitary}}, red_blue);
        status != 0) {
        return status;
    }
    return run_chain_stage(run_green_blocks, dispatch, p, span, {{red_blue, &spans.red_blue}},
                           span_out);
}

// xtrans::DirectionChainRows::run a site at a time, and with sixteen lanes,
// built for AVX-512.
void chain_rows(xtrans::DirectionChainRows& rows, const XTransParameters& p,
                const XTransLayoutTable& t, const PixelSpan& span, const DirectWindow& mosaic,
                const DirectWindow& greens, float* out, std::ptrdiff_t out_row) {
    rows.run(p, t, span, mosaic, greens, out, out_row);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void chain_rows_avx512(
    xtrans::DirectionChainRows& rows, const XTransParameters& p, const XTransLayoutTable& t,
    const PixelSpan& span, const DirectWindow& mosaic, const DirectWindow& greens, float* out,
    std::ptrdiff_t out_row) {
    rows.run<Float16>(p, t, span, mosaic, greens, out, out_row);
}

// xtrans::DirectionChainRows::share_greens, and built for AVX-512.
void share_greens(xtrans::DirectionChainRows& rows, const PixelSpan& span,
                  const DirectWindow& greens) {
    rows.share_greens(span, greens);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void share_greens_avx512(
    xtrans::DirectionChainRows& rows, const PixelSpan& span, const DirectWindow& greens) {
    rows.share_greens<Float16>(span, greens);
}

// Stages 1 to 3 in one pass over `span`, whose every read stays inside the
// image (xtrans::DirectionChainRows), the textures checked to hold what it
// reads.
int run_fused_chain(xtrans::DirectionChainRows& rows, const DispatchRecord& dispatch,
                    const XTransParameters& p, const XTransLayoutTable& t, const PixelSpan& span,
                    WindowReach reach) {
    const TextureArgument& mosaic = dispatch.textures[0];
    const TextureArgument& greens = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    const auto holds = [&](const TextureArgument& texture, std::int64_t x0, std::int64_t y0,
                           std::int64_t x1, std::int64_t y1) {
        return texels_inside(texture, x0, y0, static_cast<std::uint64_t>(x1 - x0 + 1)) &&
               texels_inside(texture, x0, y1, static_cast<std::uint64_t>(x1 - x0 + 1));
    };
    const std::int64_t ox = span.x0 - p.geometry.x;
    const std::int64_t oy = span.y0 - p.geometry.y;
    const std::int64_t ix[2] = {span.x0 - p.origins.x[0], span.x0 - p.origins.x[1]};
    const std::int64_t iy[2] = {span.y0 - p.origins.y[0], span.y0 - p.origins.y[1]};
    if (!holds(out, ox, oy, ox + span.width() - 1, oy + span.height() - 1)) return k_bad_arguments;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!holds(dispatch.textures[i], ix[i] - reach.x, iy[i] - reach.y,
                   ix[i] + span.width() - 1 + reach.x, iy[i] + span.height() - 1 + reach.y)) {
            return k_bad_arguments;
        }
    }
    const auto window = [](const TextureArgument& texture, std::int64_t x, std::int64_t y,
                           std::ptrdiff_t pixel) {
        return DirectWindow{float_texel(texture, x, y),
                            static_cast<std::ptrdiff_t>(texture.bytes_per_row / sizeof(float)),
                            pixel};
    };
    const auto run = has_avx512() ? chain_rows_avx512 : chain_rows;
    run(rows, p, t, span, window(mosaic, ix[0], iy[0], 1), window(greens, ix[1], iy[1], 4),
        writable_texel(out, ox, oy),
        static_cast<std::ptrdiff_t>(out.bytes_per_row / sizeof(float)));
    return 0;
}

// Threadgroup `group`'s block of `block_width` x `block_rows` output pixels,
// clipped to the geometry: its place in the output (x, y, width, height; a
// width of 0 for a group past the geometry) and its pixels in the picture.
struct GroupBlock {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    PixelSpan pixels;
};

GroupBlock group_block(const DispatchRecord& dispatch, const XTransParameters& p,
                       std::uint64_t group, std::uint64_t block_width, std::uint64_t block_rows) {
    const std::uint64_t bx = (group % dispatch.groups.width) * block_width;
    const std::uint64_t by = (group / dispatch.groups.width) * block_rows;
    if (bx >= p.geometry.width || by >= p.geometry.height) return {};
    const std::uint64_t width = std::min<std::uint64_t>(block_width, p.geometry.width - bx);
    const std::uint64_t height = std::min<std::uint64_t>(block_rows, p.geometry.height - by);
    const auto x0 = static_cast<std::int64_t>(p.geometry.x + bx);
    const auto y0 = static_cast<std::int64_t>(p.geometry.y + by);
    return {bx, by, width, height,
            PixelSpan{x0, y0, x0 + static_cast<std::int64_t>(width) - 1,
                      y0 + static_cast<std::int64_t>(height) - 1}};
}

// Stages 1 to 3 of the direction of `p` over `block`, into the output of
// `dispatch` (placed by the geometry of `p`): where the block's reads stay
// inside the image, in one pass; its rows and columns near the edges stage by
// stage.
// The part of `block` that stages 1 to 3 of the direction of `p` take in one
// pass, and what the pass reads around each of its pixels: stage 3's reach,
// then stage 2's and stage 1's.
struct FusedPart {
    PixelSpan middle;
    WindowReach reach;
};

FusedPart fused_part(const XTransParameters& p, const XTransLayoutTable& t,
                     const PixelSpan& block) {
    const WindowReach block_reach = xtrans::green_block_reach(p, t);
    const WindowReach reach{
        block_reach.x + xtrans::k_red_blue_reach.x + xtrans::k_solitary_reach.x,
        block_reach.y + xtrans::k_red_blue_reach.y + xtrans::k_solitary_reach.y};
    // The pixels whose every read of the pass stays inside the image.
    const PixelSpan inner{reach.x, reach.y, static_cast<std::int64_t>(p.width) - 1 - reach.x,
                          static_cast<std::int64_t>(p.height) - 1 - reach.y};
    return {{std::max(block.x0, inner.x0), std::max(block.y0, inner.y0),
             std::min(block.x1, inner.x1), std::min(block.y1, inner.y1)},
            reach};
}

int chain_block(BlockScratch& scratch, const DispatchRecord& dispatch, const XTransParameters& p,
                const XTransLayoutTable& t, const PixelSpan& block) {
    const auto [middle, reach] = fused_part(p, t, block);
    if (middle.width() <= 0 || middle.height() <= 0) {
        return run_staged_chain(scratch, dispatch, p, t, block);
    }
    if (int status = run_fused_chain(scratch.rows, dispatch, p, t, middle, reach); status != 0) {
        return status;
    }
    // The rows above and below the middle, then the columns beside it.
    const PixelSpan edges[4] = {
        {block.x0, block.y0, block.x1, middle.y0 - 1},
        {block.x0, middle.y1 + 1, block.x1, block.y1},
        {block.x0, middle.y0, middle.x0 - 1, middle.y1},
        {middle.x1 + 1, middle.y0, block.x1, middle.y1},
    };
    for (const PixelSpan& edge : edges) {
        if (edge.width() <= 0 || edge.height() <= 0) continue;
        if (int status = run_staged_chain(scratch, dispatch, p, t, edge); status != 0) {
            return status;
        }
    }
    return 0;
}

// What a block-by-block pass reads: the mosaic, the greens and a
// four-channel image, over at least one column of threadgroups.
bool read_block_pass(const DispatchRecord& dispatch, XTransParameters& p, XTransLayoutTable& t) {
    return read_parameters(dispatch, p) && read_layout(dispatch, t) &&
           float_channels(dispatch.textures[0]) == 1 && float_channels(dispatch.textures[1]) == 4 &&
           float_channels(dispatch.textures[2]) == 4 && dispatch.groups.width != 0;
}

// Stages 1 to 3 of the block's direction, a block of k_direction_block_width
// x k_direction_block_rows output pixels a threadgroup.
int run_direction_chain(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    XTransParameters p;
    XTransLayoutTable t;
    if (!read_block_pass(dispatch, p, t)) return k_bad_arguments;
    const ScratchPool<BlockScratch>::Lease scratch = block_scratch().borrow();
    for (std::uint64_t group = first; group < last; ++group) {
        const GroupBlock placed = group_block(dispatch, p, group, xtrans::k_direction_block_width,
                                              xtrans::k_direction_block_rows);
        if (placed.width == 0) continue;
        if (int status = chain_block(*scratch, dispatch, p, t, placed.pixels); status != 0) {
            return status;
        }
    }
    return 0;
}

// The stages with interior runs of V (Float4, Float8 or Float16); the
// solitary, red-blue and green-block stages compute at few sites of a row and
// take their interior runs a site class at a time.
// The derivatives take each interior run whole, so that its rows' luma and
// colour differences serve the rows below.
struct Derivatives {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        XTransParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        // The rows of this call's runs, kept while the runs below read them.
        xtrans::DerivativeRows<V> rows;
        return demosaic_rows<V, 4, 4, 4, 4, 4>(
            dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p),
            {xtrans::k_derivative_reach[0], xtrans::k_derivative_reach[1],
             xtrans::k_derivative_reach[2], xtrans::k_derivative_reach[3]},
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                xtrans::derivatives(w[0], w[1], w[2], w[3], out);
            },
            whole_runs([&](std::int64_t, std::int64_t, const auto& w, std::int64_t count,
                           float* out) { rows.run(w, count, out); }));
    }
};

struct Homogeneity {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        XTransParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        return demosaic_rows<V, 4, 4>(
            dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p), {1},
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                xtrans::homogeneity(w[0], out);
            },
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                xtrans::homogeneity_lanes(w[0], out);
            });
    }
};

struct Combine {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        XTransParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        // The column sums of this call's runs.
        xtrans::CombineRows<V> rows;
        const int status = demosaic_rows<V, 4, 4, 4, 4, 4, 4>(
            dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p),
            {xtrans::k_combine_reach, 0, 0, 0, 0},
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                xtrans::combine(w[0], w[1], w[2], w[3], w[4], out);
            },
            whole_runs([&](std::int64_t, std::int64_t, const auto& w, std::int64_t count,
                           float* out) { rows.run(w, count, out); }));
        if (rows.streamed()) streamed::fence();
        return status;
    }
};

// The output of `dispatch` (texture `index`) over the pixels of `placed`.
bool block_output(const DispatchRecord& dispatch, std::size_t index, const GroupBlock& placed,
                  TextureArgument& block_out) {
    const TextureArgument& out = dispatch.textures[index];
    const auto bx = static_cast<std::int64_t>(placed.x);
    const auto by = static_cast<std::int64_t>(placed.y);
    // The block's part of the output, its texels those of the block's pixels.
    if (!texels_inside(out, bx, by + static_cast<std::int64_t>(placed.height) - 1, placed.width)) {
        return false;
    }
    block_out = out;
    block_out.base = reinterpret_cast<std::byte*>(writable_texel(out, bx, by));
    block_out.width = static_cast<std::uint32_t>(placed.width);
    block_out.height = static_cast<std::uint32_t>(placed.height);
    return true;
}

// Stages 4 to 6 over `block` into `block_out`: the derivatives over the
// pixels the block's homogeneity reads, then the homogeneity over the pixels
// the block's combine reads, each into the call's scratch that stays in its
// core's cache, then the combine from them and the direction images
// (`images`, placed at `images_at`). Each stage computes every pixel as its
// own dispatch does, so the bits are theirs.
int combine_block(BlockScratch& scratch, const DispatchRecord& dispatch, const XTransParameters& p,
                  const TextureArgument (&images)[4], const PixelSpan (&images_at)[4],
                  const PixelSpan& block, const TextureArgument& block_out) {
    const PixelSpan counted = xtrans::read_rectangle(p, block, xtrans::k_combine_reach);
    const PixelSpan differentiated =
        xtrans::read_rectangle(p, counted, xtrans::k_homogeneity_reach);
    const TextureArgument derivatives = block_image(scratch.derivatives, differentiated);
    const TextureArgument homogeneity = block_image(scratch.homogeneity, counted);
    if (int status = run_chain_stage(run_stage<Derivatives>, dispatch, p, differentiated,
                                     {{images[0], &images_at[0]},
                                      {images[1], &images_at[1]},
                                      {images[2], &images_at[2]},
                                      {images[3], &images_at[3]}},
                                     derivatives);
        status != 0) {
        return status;
    }
    if (int status = run_chain_stage(run_stage<Homogeneity>, dispatch, p, counted,
                                     {{derivatives, &differentiated}}, homogeneity);
        status != 0) {
        return status;
    }
    return run_chain_stage(run_stage<Combine>, dispatch, p, block,
                           {{homogeneity, &counted},
                            {images[0], &images_at[0]},
                            {images[1], &images_at[1]},
                            {images[2], &images_at[2]},
                            {images[3], &images_at[3]}},
                           block_out);
}

// Stages 4 to 6 block by block, k_combine_block_width x k_combine_block_rows
// output pixels a threadgroup, from the four direction images.
int run_direction_combine(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    XTransParameters p;
    if (!read_parameters(dispatch, p) || dispatch.groups.width == 0) return k_bad_arguments;
    for (std::size_t i = 0; i < 5; ++i) {
        if (float_channels(dispatch.textures[i]) != 4) return k_bad_arguments;
    }
    const TextureArgument images[4] = {dispatch.textures[0], dispatch.textures[1],
                                       dispatch.textures[2], dispatch.textures[3]};
    PixelSpan images_at[4];
    for (std::size_t i = 0; i < 4; ++i) images_at[i] = {p.origins.x[i], p.origins.y[i], 0, 0};
    const ScratchPool<BlockScratch>::Lease scratch = block_scratch().borrow();
    for (std::uint64_t group = first; group < last; ++group) {
        const GroupBlock placed = group_block(dispatch, p, group, xtrans::k_combine_block_width,
                                              xtrans::k_combine_block_rows);
        if (placed.width == 0) continue;
        TextureArgument block_out;
        if (!block_output(dispatch, 4, placed, block_out)) return k_bad_arguments;
        if (int status =
                combine_block(*scratch, dispatch, p, images, images_at, placed.pixels, block_out);
            status != 0) {
            return status;
        }
    }
    return 0;
}

// The greens that the fused passes of the four directions over `block`
// read, copied once for all four while this lives (and not at all where the
// greens texture does not hold them, the passes then copying their own).
class GreensShared {
  public:
    GreensShared(xtrans::DirectionChainRows& rows, const DispatchRecord& dispatch,
                 const XTransParameters& p, const XTransLayoutTable& t, const PixelSpan& block)
        : rows_(rows) {
        PixelSpan read{0, 0, -1, -1};
        for (std::uint32_t d = 0; d < 4; ++d) {
            XTransParameters along = p;
            along.direction = d;
            const auto [middle, reach] = fused_part(along, t, block);
            if (middle.width() <= 0 || middle.height() <= 0) continue;
            const PixelSpan needed{middle.x0 - reach.x, middle.y0 - reach.y, middle.x1 + reach.x,
                                   middle.y1 + reach.y};
            read = read.width() <= 0
                       ? needed
                       : PixelSpan{std::min(read.x0, needed.x0), std::min(read.y0, needed.y0),
                                   std::max(read.x1, needed.x1), std::max(read.y1, needed.y1)};
        }
        if (read.width() <= 0) return;
        const TextureArgument& greens = dispatch.textures[1];
        const std::int64_t x = read.x0 - p.origins.x[1];
        const std::int64_t y = read.y0 - p.origins.y[1];
        const auto width = static_cast<std::uint64_t>(read.width());
        if (!texels_inside(greens, x, y, width) ||
            !texels_inside(greens, x, y + read.height() - 1, width)) {
            return;
        }
        const DirectWindow window{float_texel(greens, x, y),
                                  static_cast<std::ptrdiff_t>(greens.bytes_per_row / sizeof(float)),
                                  4};
        (has_avx512() ? share_greens_avx512 : share_greens)(rows_, read, window);
    }
    ~GreensShared() { rows_.forget_greens(); }
    GreensShared(const GreensShared&) = delete;
    GreensShared& operator=(const GreensShared&) = delete;

  private:
    xtrans::DirectionChainRows& rows_;
};

// Stages 1 to 6 block by block, k_interpolation_block_width x
// k_interpolation_block_rows output pixels a threadgroup: the four
// directions over the pixels the block's derivatives read, into a thread's
// memory, then stages 4 to 6 from them. The direction images never go
// through memory, and each pixel of every stage is computed as its own
// dispatch computes it.
int run_interpolation(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    XTransParameters p;
    XTransLayoutTable t;
    if (!read_block_pass(dispatch, p, t)) return k_bad_arguments;
    const ScratchPool<BlockScratch>::Lease scratch = block_scratch().borrow();
    for (std::uint64_t group = first; group < last; ++group) {
        const GroupBlock placed =
            group_block(dispatch, p, group, xtrans::k_interpolation_block_width,
                        xtrans::k_interpolation_block_rows);
        if (placed.width == 0) continue;
        TextureArgument block_out;
        if (!block_output(dispatch, 2, placed, block_out)) return k_bad_arguments;
        const PixelSpan directed = xtrans::interpolation_directions(p, placed.pixels);
        TextureArgument images[4];
        const PixelSpan images_at[4] = {directed, directed, directed, directed};
        const GreensShared shared(scratch->rows, dispatch, p, t, directed);
        for (std::uint32_t d = 0; d < 4; ++d) {
            images[d] = block_image(scratch->directions[d], directed);
            XTransParameters along = p;
            along.direction = d;
            along.geometry.x = static_cast<std::uint32_t>(directed.x0);
            along.geometry.y = static_cast<std::uint32_t>(directed.y0);
            along.geometry.width = static_cast<std::uint32_t>(directed.width());
            along.geometry.height = static_cast<std::uint32_t>(directed.height());
            DispatchRecord record = dispatch;
            record.textures[2] = images[d];
            record.buffers[0] = {reinterpret_cast<std::byte*>(&along), sizeof along};
            if (int status = chain_block(*scratch, record, along, t, directed); status != 0) {
                return status;
            }
        }
        if (int status =
                combine_block(*scratch, dispatch, p, images, images_at, placed.pixels, block_out);
            status != 0) {
            return status;
        }
    }
    return 0;
}

}  // namespace

const KernelDescription k_demosaic_xtrans_green = {"demosaic_xtrans_green",
                                                   FunctionType::kernel,
                                                   nullptr,
                                                   0,
                                                   k_green_bindings,
                                                   std::size(k_green_bindings),
                                                   k_execution_width,
                                                   k_max_threads_per_group,
                                                   run_stage<Green>};
const KernelDescription k_demosaic_xtrans_solitary = {"demosaic_xtrans_solitary",
                                                      FunctionType::kernel,
                                                      nullptr,
                                                      0,
                                                      k_solitary_bindings,
                                                      std::size(k_solitary_bindings),
                                                      k_execution_width,
                                                      k_max_threads_per_group,
                                                      run_solitary};
const KernelDescription k_demosaic_xtrans_red_blue = {"demosaic_xtrans_red_blue",
                                                      FunctionType::kernel,
                                                      nullptr,
                                                      0,
                                                      k_direction_bindings,
                                                      std::size(k_direction_bindings),
                                                      k_execution_width,
                                                      k_max_threads_per_group,
                                                      run_red_blue};
const KernelDescription k_demosaic_xtrans_green_blocks = {"demosaic_xtrans_green_blocks",
                                                          FunctionType::kernel,
                                                          nullptr,
                                                          0,
                                                          k_direction_bindings,
                                                          std::size(k_direction_bindings),
                                                          k_execution_width,
                                                          k_max_threads_per_group,
                                                          run_green_blocks};
const KernelDescription k_demosaic_xtrans_direction_chain = {"demosaic_xtrans_direction_chain",
                                                             FunctionType::kernel,
                                                             nullptr,
                                                             0,
                                                             k_direction_chain_bindings,
                                                             std::size(k_direction_chain_bindings),
                                                             k_execution_width,
                                                             k_max_threads_per_group,
                                                             run_direction_chain};
const KernelDescription k_demosaic_xtrans_derivatives = {"demosaic_xtrans_derivatives",
                                                         FunctionType::kernel,
                                                         nullptr,
                                                         0,
                                                         k_derivatives_bindings,
                                                         std::size(k_derivatives_bindings),
                                                         k_execution_width,
                                                         k_max_threads_per_group,
                                                         run_stage<Derivatives>};
const KernelDescription k_demosaic_xtrans_homogeneity = {"demosaic_xtrans_homogeneity",
                                                         FunctionType::kernel,
                                                         nullptr,
                                                         0,
                                                         k_homogeneity_bindings,
                                                         std::size(k_homogeneity_bindings),
                                                         k_execution_width,
                                                         k_max_threads_per_group,
                                                         run_stage<Homogeneity>};
const KernelDescription k_demosaic_xtrans_direction_combine = {
    "demosaic_xtrans_direction_combine",
    FunctionType::kernel,
    nullptr,
    0,
    k_direction_combine_bindings,
    std::size(k_direction_combine_bindings),
    k_execution_width,
    k_max_threads_per_group,
    run_direction_combine};
const KernelDescription k_demosaic_xtrans_interpolation = {"demosaic_xtrans_interpolation",
                                                           FunctionType::kernel,
                                                           nullptr,
                                                           0,
                                                           k_direction_chain_bindings,
                                                           std::size(k_direction_chain_bindings),
                                                           k_execution_width,
                                                           k_max_threads_per_group,
                                                           run_interpolation};
const KernelDescription k_demosaic_xtrans_combine = {"demosaic_xtrans_combine",
                                                     FunctionType::kernel,
                                                     nullptr,
                                                     0,
                                                     k_combine_bindings,
                                                     std::size(k_combine_bindings),
                                                     k_execution_width,
                                                     k_max_threads_per_group,
                                                     run_stage<Combine>};

}  // namespace palomir::kernels
