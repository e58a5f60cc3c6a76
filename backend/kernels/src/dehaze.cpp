/*
 * Provides the stages of a haze removal that works on a grid of blocks, from per-block minima and
 * colours through airlight, guide and moments to the final picture. All stages but the last go
 * through run_cells, which sets up the input planes and calls a small lambda for each output
 * pixel. The last stage works on whole row spans with raw pointers instead. Every stage reads the
 * same parameter block, and its output texture directly follows its inputs in the binding order.
 */
#include "palomir/kernels/dehaze.hpp"

#include "image_planes.hpp"
#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings_1[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::DehazeParameters), "parameters"),
};

constexpr BindingDeclaration k_bindings_2[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::read_only, "second"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::DehazeParameters), "parameters"),
};

// The output's index equals the number of inputs in each of these tables, and run_cells relies on
// that when it picks the output texture.
constexpr BindingDeclaration k_bindings_3[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::read_only, "second"),
    texture_binding(2, BindingAccess::read_only, "airlight"),
    texture_binding(3, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::DehazeParameters), "parameters"),
};

// The parameters and the four-channel planes of the first `inputs` inputs.
struct Setup {
    shared::DehazeParameters p{};
    // Each plane keeps a pointer to this flag, so a Setup must stay where it was filled: a copy's
    // planes would still point at the original's flag. That is why it is passed by reference.
    bool failed = false;
    ImagePlane planes[3]{};
};

// Fills s from the dispatch and returns false on unreadable parameters or an empty grid or block.
// The caller must pass at most 3 inputs, the size of the planes array.
bool setup(const DispatchRecord& dispatch, std::size_t inputs, Setup& s) {
    if (!read_argument(dispatch, 0, s.p) || s.p.block == 0 || s.p.blocks_x == 0 ||
        s.p.blocks_y == 0) {
        return false;
    }
    for (std::size_t i = 0; i < inputs; ++i) {
        // Each input has its own origin, so planes of different sizes and positions can be read
        // with coordinates of their own space.
        s.planes[i] = {&dispatch.textures[i], s.p.origins.x[i], s.p.origins.y[i], 4, &s.failed};
    }
    return true;
}

// Runs `pixel(X, Y, out, s)` over the output (after `inputs` inputs).
template <typename Pixel>
int run_cells(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
              std::size_t inputs, Pixel&& pixel) {
    Setup s;
    if (!setup(dispatch, inputs, s)) return k_bad_arguments;
    // The failure flag is handed over along with the lambda because the lambda returns nothing;
    // the planes it reads through hold the same flag.
    return for_each_output_pixel(
        dispatch, first, last, s.p.geometry.x, s.p.geometry.y, dispatch.textures[inputs], 4,
        s.failed, [&](std::uint32_t x, std::uint32_t y, float* out) { pixel(x, y, out, s); });
}

int run_minima_partials(const DispatchRecord& d, std::uint64_t first, std::uint64_t last) {
    return run_cells(d, first, last, 1, [](std::uint32_t x, std::uint32_t y, float* out, Setup& s) {
        dehaze_minima_partial(s.p, x, y, s.planes[0], out);
    });
}

int run_minima(const DispatchRecord& d, std::uint64_t first, std::uint64_t last) {
    return run_cells(d, first, last, 1, [](std::uint32_t x, std::uint32_t y, float* out, Setup& s) {
        dehaze_minima(s.p, x, y, s.planes[0], out);
    });
}

int run_color_partials(const DispatchRecord& d, std::uint64_t first, std::uint64_t last) {
    return run_cells(d, first, last, 1, [](std::uint32_t x, std::uint32_t y, float* out, Setup& s) {
        dehaze_color_partial(s.p, x, y, s.planes[0], out);
    });
}

int run_block_colors(const DispatchRecord& d, std::uint64_t first, std::uint64_t last) {
    return run_cells(d, first, last, 2, [](std::uint32_t x, std::uint32_t y, float* out, Setup& s) {
        dehaze_block_color(s.p, x, y, s.planes[0], s.planes[1], out);
    });
}

int run_airlight(const DispatchRecord& d, std::uint64_t first, std::uint64_t last) {
    // The thread position is ignored: the result depends on the grid size and the first plane
    // alone, so every texel written gets the same value.
    return run_cells(d, first, last, 1, [](std::uint32_t, std::uint32_t, float* out, Setup& s) {
        dehaze_airlight(s.p.blocks_x, s.p.blocks_y, s.planes[0], out);
    });
}

int run_guide_partials(const DispatchRecord& d, std::uint64_t first, std::uint64_t last) {
    return run_cells(d, first, last, 2, [](std::uint32_t x, std::uint32_t y, float* out, Setup& s) {
        // The second input is read at (0, 0) whatever the output pixel is, so it acts as one value
        // for the whole picture. run_moments reads its third input the same way.
        dehaze_guide_partial(s.p, x, y, s.planes[0], s.planes[1](0, 0), out);
    });
}

int run_guide(const DispatchRecord& d, std::uint64_t first, std::uint64_t last) {
    return run_cells(d, first, last, 1, [](std::uint32_t x, std::uint32_t y, float* out, Setup& s) {
        dehaze_guide(s.p, x, y, s.planes[0], out);
    });
}

int run_moments(const DispatchRecord& d, std::uint64_t first, std::uint64_t last) {
    return run_cells(d, first, last, 3, [](std::uint32_t x, std::uint32_t y, float* out, Setup& s) {
        dehaze_moments(s.p, x, y, s.planes[0], s.planes[1], s.planes[2](0, 0), out);
    });
}

// Unlike the other stages this one converts a row span per call, so it makes the texture checks
// itself. From Setup it uses the parameters and the third plane; the picture and the moments are
// reached through their textures.
int run_apply(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!setup(dispatch, 3, s)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[3];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    // The airlight is fetched once and kept in a local array for all spans, and the flag is looked
    // at straight after, before any row is written.
    float airlight[4];
    const float* a = s.planes[2](0, 0);
    for (int c = 0; c < 4; ++c) airlight[c] = a[c];
    if (s.failed) return k_bad_arguments;
    // Offset from thread position to input texel: with geometry.x 64 and an input origin of 60,
    // thread 0 reads texel column 4, although its image column is 64.
    const std::int64_t dx = std::int64_t{s.p.geometry.x} - s.p.origins.x[0];
    const std::int64_t dy = std::int64_t{s.p.geometry.y} - s.p.origins.y[0];
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          // Testing the status first makes every span after a refused one return
                          // at once, since the lambda cannot end the walk itself.
                          if (status != 0 || !texels_inside(in, dx + ox, dy + oy, x1 - x0) ||
                              !texels_inside(out, ox, oy, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          // The image column, as opposed to ox and dx + ox, which are texel
                          // columns. The block grid is laid out over the image, so grid_rows and
                          // dehaze_apply_row need this one.
                          const std::uint32_t x = s.p.geometry.x + static_cast<std::uint32_t>(x0);
                          GridRows moments{};
                          // Prepares the moments for this image row from the second input, using
                          // that input's own origin. It has to succeed before dehaze_apply_row is
                          // given the result.
                          if (!grid_rows(dispatch.textures[1], s.p.origins.x[1], s.p.origins.y[1],
                                         s.p.block, s.p.blocks_x, s.p.blocks_y, x, x1 - x0,
                                         s.p.geometry.y + static_cast<std::uint32_t>(y), moments)) {
                              status = k_bad_arguments;
                              return;
                          }
                          dehaze_apply_row(s.p, airlight, float_texel(in, dx + ox, dy + oy),
                                           writable_texel(out, ox, oy), x1 - x0, x, moments);
                      });
    return status;
}

// The count is a separate argument because the table arrives as a pointer and has lost its length.
constexpr KernelDescription kernel(const char* name, const BindingDeclaration* bindings,
                                   std::size_t count, KernelEntry run) {
    return {name,
            FunctionType::kernel,
            nullptr,
            0,
            bindings,
            static_cast<std::uint32_t>(count),
            k_execution_width,
            k_max_threads_per_group,
            run};
}

}  // namespace

// Each kernel's table must match the input count its run function uses. Pairing k_bindings_2 with
// a function that passes 1 would send the output to texture 1, which that table declares as
// read-only.
const KernelDescription k_dehaze_minima_partials =
    kernel("dehaze_minima_partials", k_bindings_1, std::size(k_bindings_1), run_minima_partials);
const KernelDescription k_dehaze_minima =
    kernel("dehaze_minima", k_bindings_1, std::size(k_bindings_1), run_minima);
const KernelDescription k_dehaze_color_partials =
    kernel("dehaze_color_partials", k_bindings_1, std::size(k_bindings_1), run_color_partials);
const KernelDescription k_dehaze_block_colors =
    kernel("dehaze_block_colors", k_bindings_2, std::size(k_bindings_2), run_block_colors);
const KernelDescription k_dehaze_airlight =
    kernel("dehaze_airlight", k_bindings_1, std::size(k_bindings_1), run_airlight);
const KernelDescription k_dehaze_guide_partials =
    kernel("dehaze_guide_partials", k_bindings_2, std::size(k_bindings_2), run_guide_partials);
const KernelDescription k_dehaze_guide =
    kernel("dehaze_guide", k_bindings_1, std::size(k_bindings_1), run_guide);
const KernelDescription k_dehaze_moments =
    kernel("dehaze_moments", k_bindings_3, std::size(k_bindings_3), run_moments);
// Takes the three-input table, as run_apply writes to texture 3.
const KernelDescription k_dehaze_apply =
    kernel("dehaze_apply", k_bindings_3, std::size(k_bindings_3), run_apply);

}  // namespace palomir::kernels
