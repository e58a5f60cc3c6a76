/*
 * Runs hot_pixel for each pixel of a one-channel output, giving it the pattern and gain tables
 * bound beside the textures and a way to read the input. run checks the arguments first, then
 * takes the dispatch span by span and checks the margin of two photosites around a span before
 * reading any of it. The reads themselves go through a lambda without checks, so this order is
 * what keeps them in bounds. A failed check makes the call return k_bad_arguments.
 */
#include "palomir/kernels/hot_pixels.hpp"

#include <algorithm>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "raw_arguments.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::HotPixelsParameters), "parameters"),
    constant_binding(1, sizeof(std::int32_t), "neighbour_offsets"),
    constant_binding(2, sizeof(std::uint32_t), "site_colors"),
    constant_binding(3, sizeof(shared::GainMapEntry), "gain_entries"),
    constant_binding(4, sizeof(float), "gains"),
};

// The count is compared before the loop, so the loop reads only bound values. The limit of 2
// matches the margin run checks around a span; wider offsets would need a wider margin there.
bool offsets_fit(const ArraysView<std::int32_t>& offsets, std::uint64_t sites) {
    if (offsets.count < sites * k_offsets_per_site) return false;
    for (std::uint64_t i = 0; i < sites * k_offsets_per_site; ++i) {
        if (offsets.data[i] < -2 || offsets.data[i] > 2) return false;
    }
    return true;
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::HotPixelsParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const ArraysView<std::int32_t> offsets = array_argument<std::int32_t>(dispatch, 1);
    const ArraysView<std::uint32_t> colors = array_argument<std::uint32_t>(dispatch, 2);
    // Taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits.
    const std::uint64_t sites = std::uint64_t{p.cfa_width} * p.cfa_height;
    // With zero sites both array checks would pass on empty buffers, so an empty pattern is
    // refused by a test of its own.
    if (sites == 0 || colors.count < sites || !offsets_fit(offsets, sites)) return k_bad_arguments;
    GainLookupView lookup;
    if (!gain_lookup_argument(dispatch, p.gains, 3, 4, lookup)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 1 || float_channels(out) != 1) return k_bad_arguments;
    const std::int64_t ox0 = p.geometry.input_x;
    const std::int64_t oy0 = p.geometry.input_y;
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        return *float_texel(in, std::int64_t{x} - ox0, std::int64_t{y} - oy0);
    };
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          // The coordinate systems differ by their origins: with geometry.x 100
                          // and input_x 98, output column 0 is image column 100 and input texel 2.
                          const std::int64_t ix = p.geometry.x + ox;
                          const std::int64_t iy = p.geometry.y + oy;
                          // The photosites within two of the span that lie in the image.
                          const std::int64_t left = std::max<std::int64_t>(ix - 2, 0);
                          // right is exclusive. In a wide image, 64 pixels starting at column 100
                          // need columns 98 to 165; starting at column 0 they need 0 to 65.
                          const std::int64_t right = std::min<std::int64_t>(
                              ix + static_cast<std::int64_t>(x1 - x0) + 2, p.image_width);
                          const std::int64_t top = std::max<std::int64_t>(iy - 2, 0);
                          const std::int64_t bottom =
                              std::min<std::int64_t>(iy + 3, p.image_height);
                          // The image bounds are tested before the loop because they keep right
                          // above left; otherwise right - left could be negative and wrap when
                          // cast to unsigned.
                          bool inside = texels_inside(out, ox, oy, x1 - x0) &&
                                        ix + static_cast<std::int64_t>(x1 - x0) <= p.image_width &&
                                        iy < p.image_height;
                          for (std::int64_t r = top; inside && r < bottom; ++r) {
                              inside = texels_inside(in, left - ox0, r - oy0,
                                                     static_cast<std::uint64_t>(right - left));
                          }
                          if (!inside) {
                              // The return leaves only this span. Later spans still run, and
                              // status is not set back to 0, so one bad span fails the call.
                              status = k_bad_arguments;
                              return;
                          }
                          float* target = writable_texel(out, ox, oy);
                          for (std::uint64_t k = 0; k < x1 - x0; ++k) {
                              target[k] = hot_pixel(p, offsets.data, colors.data, lookup,
                                                    static_cast<std::uint32_t>(ix + k),
                                                    static_cast<std::uint32_t>(iy), at);
                          }
                      });
    return status;
}

}  // namespace

const KernelDescription k_hot_pixels = {
    "hot_pixels",      FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
