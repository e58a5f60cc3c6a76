/*
 * Computes brush selection weights, and the colors under brush points, for a range of thread
 * groups. The plain and automatic kernels share run_brush, which checks the bound buffers and
 * textures, then passes a BrushRenderer one group's rectangle after another with callbacks that
 * write weights and read colors and image pixels. The colors kernel places its texels row by row
 * in point order, the folding by which the automatic kernel looks a color up, so its output has to
 * be ready before that kernel runs. A pixel lookup that misses the image sets a shared status,
 * returned when the range is done.
 */
#include "palomir/kernels/selection_brush.hpp"

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

using selection::BrushColor;

// Slots match the indices run_brush reads. For the tables, points and strokes the declared size is
// that of one element; run_brush checks the full lengths itself.
constexpr BindingDeclaration k_brush[] = {
    texture_binding(0, BindingAccess::read_only, "image"),
    texture_binding(1, BindingAccess::write_only, "weight"),
    constant_binding(0, sizeof(shared::BrushSelectionParameters), "parameters"),
    constant_binding(1, sizeof(float), "lens tables"),
    constant_binding(2, selection::k_brush_point_floats * sizeof(float), "points"),
    constant_binding(3, sizeof(shared::BrushStrokeRecord), "strokes"),
};

// The extra input takes texture slot 1 and moves the weight output to slot 2; run_brush picks its
// output slot to match.
constexpr BindingDeclaration k_brush_auto[] = {
    texture_binding(0, BindingAccess::read_only, "image"),
    texture_binding(1, BindingAccess::read_only, "brush colors"),
    texture_binding(2, BindingAccess::write_only, "weight"),
    constant_binding(0, sizeof(shared::BrushSelectionParameters), "parameters"),
    constant_binding(1, sizeof(float), "lens tables"),
    constant_binding(2, selection::k_brush_point_floats * sizeof(float), "points"),
    constant_binding(3, sizeof(shared::BrushStrokeRecord), "strokes"),
};

constexpr BindingDeclaration k_colors[] = {
    texture_binding(0, BindingAccess::read_only, "image"),
    texture_binding(1, BindingAccess::write_only, "brush colors"),
    constant_binding(0, sizeof(shared::BrushColorsParameters), "parameters"),
    constant_binding(1, 2 * sizeof(float), "positions"),
};

const float k_zero_pixel[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Input 0's pixel at image coordinates (x, y), or zeros with `status` set
// when its texture does not hold it.
struct ImagePixels {
    const TextureArgument& texture;
    // Image coordinates of the texture's first texel: with origin_x 100, image x 130 is texel 30.
    std::int64_t origin_x;
    std::int64_t origin_y;
    int& status;

    const float* operator()(std::int64_t x, std::int64_t y) const {
        if (!texels_inside(texture, x - origin_x, y - origin_y, 1)) {
            // Nothing here clears the status, so one missed pixel fails the run even though
            // rendering goes on with zeros.
            status = k_bad_arguments;
            return k_zero_pixel;
        }
        return float_texel(texture, x - origin_x, y - origin_y);
    }
};

int run_brush(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
              bool automatic) {
    shared::BrushSelectionParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const float* tables = float_table(dispatch, 1, shared::k_selection_lens_floats);
    if (tables == nullptr) return k_bad_arguments;
    const BufferArgument& point_buffer = dispatch.buffers[2];
    const BufferArgument& stroke_buffer = dispatch.buffers[3];
    // A trailing partial point is dropped by the integer division, and a missing buffer counts as
    // zero points.
    const std::uint64_t point_count =
        point_buffer.address == nullptr
            ? 0
            : point_buffer.size / (selection::k_brush_point_floats * sizeof(float));
    // Zero strokes need no buffer. The 64-bit product keeps a large stroke_count from wrapping to
    // a small size, and this check has to precede brush_records_fit, which is given the records.
    if (p.stroke_count != 0 &&
        (stroke_buffer.address == nullptr ||
         stroke_buffer.size < std::uint64_t{p.stroke_count} * sizeof(shared::BrushStrokeRecord))) {
        return k_bad_arguments;
    }
    const auto* strokes = reinterpret_cast<const shared::BrushStrokeRecord*>(stroke_buffer.address);
    if (!selection::brush_records_fit(strokes, p.stroke_count, point_count)) return k_bad_arguments;
    const TextureArgument& image = dispatch.textures[0];
    const TextureArgument& colors = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[automatic ? 2 : 1];
    if (float_channels(out) != 1 || float_channels(image) != 4) return k_bad_arguments;
    // Colors are found by folding the point index at a fixed width, so the width must match
    // exactly and the rows must have room for all points. Were the width 256, 600 points would
    // need 3 rows, and point 300 would sit at column 44 of row 1.
    if (automatic &&
        (float_channels(colors) != 4 || colors.width != selection::k_brush_color_width ||
         std::uint64_t{colors.width} * colors.height < point_count)) {
        return k_bad_arguments;
    }
    int status = 0;
    const ImagePixels pixel{image, p.header.geometry.input_x, p.header.geometry.input_y, status};
    const auto color = [&](std::uint32_t k) {
        return selection::color_at(float_texel(colors, k % selection::k_brush_color_width,
                                               k / selection::k_brush_color_width));
    };
    const float* points = reinterpret_cast<const float*>(point_buffer.address);
    selection::BrushRenderer renderer(p, tables, points, strokes);
    const std::uint64_t groups_x = dispatch.groups.width;
    const std::uint64_t groups_y = dispatch.groups.height;
    const Size3 threads = dispatch.threads_per_group;
    // With 5 groups across, group 12 is column 2 of row 2. Edge groups are cut to the grid: at 32
    // threads a group on a grid 100 wide, column 3 covers 96 to 99. Groups wholly outside are
    // skipped.
    for (std::uint64_t group = first; group < last; ++group) {
        const std::uint64_t gx = group % groups_x;
        const std::uint64_t gy = (group / groups_x) % groups_y;
        const std::uint64_t x0 = gx * threads.width;
        const std::uint64_t y0 = gy * threads.height;
        const std::uint64_t x1 = std::min<std::uint64_t>(x0 + threads.width, dispatch.grid.width);
        const std::uint64_t y1 = std::min<std::uint64_t>(y0 + threads.height, dispatch.grid.height);
        if (x0 >= x1 || y0 >= y1) continue;
        // The weight callback below does no bounds check, so all rows of the block are checked
        // before any is written. Groups finished earlier stay written on failure.
        for (std::uint64_t y = y0; y < y1; ++y) {
            if (!texels_inside(out, static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y),
                               x1 - x0)) {
                return k_bad_arguments;
            }
        }
        // The renderer gets the corner in image coordinates, while the callback's i and j count
        // from the block's corner and index the output from the tile's own origin.
        renderer.block(
            static_cast<std::uint32_t>(p.header.geometry.x + x0),
            static_cast<std::uint32_t>(p.header.geometry.y + y0),
            static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0),
            [&](std::uint32_t i, std::uint32_t j) -> float& {
                return *writable_texel(out, static_cast<std::int64_t>(x0 + i),
                                       static_cast<std::int64_t>(y0 + j));
            },
            color, pixel);
    }
    return status;
}

int run_plain(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_brush(dispatch, first, last, false);
}

int run_automatic(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_brush(dispatch, first, last, true);
}

int run_colors(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::BrushColorsParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    if (p.image_width == 0 || p.image_height == 0) return k_bad_arguments;
    const float* positions = float_table(dispatch, 1, 2 * std::uint64_t{p.count});
    if (positions == nullptr) return k_bad_arguments;
    const TextureArgument& image = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(image) != 4 || float_channels(out) != 4) return k_bad_arguments;
    int status = 0;
    const ImagePixels pixel{image, p.geometry.input_x, p.geometry.input_y, status};
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            // Returning here leaves just this span; the others still run and the failure is
            // reported at the end.
            if (!texels_inside(out, static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y),
                               x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            for (std::uint64_t x = x0; x < x1; ++x) {
                // Index of the point whose color lands in this texel, counted across rows of
                // p.width. With width 256 and the tile at (0, 1), x = 44 and y = 0 give 300.
                const std::uint64_t k =
                    (p.geometry.y + y) * std::uint64_t{p.width} + p.geometry.x + x;
                selection::brush_colors_pixel(
                    p, positions, k,
                    writable_texel(out, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)),
                    pixel);
            }
        });
    return status;
}

}  // namespace

const KernelDescription k_selection_brush = {
    "selection_brush", FunctionType::kernel,    nullptr,  0, k_brush, std::size(k_brush),
    k_execution_width, k_max_threads_per_group, run_plain};

const KernelDescription k_selection_brush_auto = {
    "selection_brush_auto", FunctionType::kernel,    nullptr,           0,
    k_brush_auto,           std::size(k_brush_auto), k_execution_width, k_max_threads_per_group,
    run_automatic};

const KernelDescription k_selection_brush_colors = {
    "selection_brush_colors", FunctionType::kernel,    nullptr,   0, k_colors, std::size(k_colors),
    k_execution_width,        k_max_threads_per_group, run_colors};

}  // namespace palomir::kernels
