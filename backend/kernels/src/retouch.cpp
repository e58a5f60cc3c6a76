/*
 * Checks the arguments of the boundary, heal and clone dispatches and walks their output rows,
 * leaving the per-pixel arithmetic to functions in the `retouch` namespace. The boundary pass
 * writes one texel per boundary point into row 0 of a texture, and heal takes such a row as its
 * measures, so the measures must be complete before heal runs. Heal and clone share one body, told
 * apart by a flag; clone takes neither measures nor boundary points. A failure found while rows
 * are being walked is reported through the return value, but texels written before it stay
 * written.
 */
#include "palomir/kernels/retouch.hpp"

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "retouch_arguments.hpp"

namespace palomir::kernels {

namespace {

using shared::BoundaryPoint;
using shared::SpotPoint;
using shared::SpotStroke;

// Textures and constants are numbered separately, and the run functions use these same numbers on
// `dispatch.textures` and `dispatch.buffers`, so renumbering one means changing the other. The
// size given for a list is that of a single element; its real length is tested when the kernel
// runs.
constexpr BindingDeclaration k_boundary_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::write_only, "measures"),
    constant_binding(0, sizeof(shared::RetouchBoundaryParameters), "parameters"),
    constant_binding(1, sizeof(BoundaryPoint), "boundary points"),
};

constexpr BindingDeclaration k_heal_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::read_only, "measures"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::RetouchSpotParameters), "parameters"),
    constant_binding(1, sizeof(SpotStroke), "strokes"),
    constant_binding(2, sizeof(SpotPoint), "points"),
    constant_binding(3, sizeof(BoundaryPoint), "boundary points"),
};

// Without a measures texture the output moves up to texture 1, where heal has it at 2; `run_spot`
// picks the slot from its flag.
constexpr BindingDeclaration k_clone_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::RetouchSpotParameters), "parameters"),
    constant_binding(1, sizeof(SpotStroke), "strokes"),
    constant_binding(2, sizeof(SpotPoint), "points"),
};

using retouch::HeldPixels;
using retouch::list_of;

int run_boundary(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::RetouchBoundaryParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    if (p.width == 0 || p.height == 0) return k_bad_arguments;
    const BufferArgument& list = dispatch.buffers[1];
    // The count comes from the buffer's byte size, and the division drops a trailing partial
    // element. An unbound list counts as zero points, so the first pixel then fails the test on
    // `k`.
    const std::uint64_t count = list.address == nullptr ? 0 : list.size / sizeof(BoundaryPoint);
    const auto* points = reinterpret_cast<const BoundaryPoint*>(list.address);
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    int status = 0;
    // `pixel` keeps a reference to `status`, so a read outside the held region yields zeros and
    // surfaces as an error only at the return, without stopping the loop.
    const HeldPixels pixel{in, p.geometry.input_x, p.geometry.input_y, status};
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          if (!texels_inside(out, static_cast<std::int64_t>(x0),
                                             static_cast<std::int64_t>(y), x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          for (std::uint64_t x = x0; x < x1; ++x) {
                              // The tile may cover only part of the points: with `geometry.x` 100,
                              // output x 5 measures point 105 but is still written at x 5. The
                              // points form a single line, hence the refusal of any row but 0.
                              const std::uint64_t k = p.geometry.x + x;
                              if (k >= count || p.geometry.y + y != 0) {
                                  status = k_bad_arguments;
                                  return;
                              }
                              retouch::boundary_measure(
                                  p, points[k], pixel,
                                  writable_texel(out, static_cast<std::int64_t>(x),
                                                 static_cast<std::int64_t>(y)));
                          }
                      });
    return status;
}

int run_spot(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last, bool heal) {
    shared::RetouchSpotParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // The parameter block must have been filled for the kernel that is running. A heal block under
    // clone would otherwise go on with a null boundary list.
    if (p.width == 0 || p.height == 0 || (p.heal != 0) != heal) return k_bad_arguments;
    const retouch::SpotLists lists = retouch::spot_lists(dispatch, p.shape, 1, 2);
    if (!lists.valid) return k_bad_arguments;
    const SpotStroke* strokes = lists.strokes;
    const SpotPoint* points = lists.points;
    const BoundaryPoint* boundary = nullptr;
    if (heal) {
        // `list_of` returns null both for a short buffer and for a zero count, so heal without
        // boundary points is refused. Clone leaves `boundary` null.
        boundary = list_of<BoundaryPoint>(dispatch, 3, p.boundary_count);
        if (p.boundary_count == 0 || boundary == nullptr) return k_bad_arguments;
    }
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& measures = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[heal ? 2 : 1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    // `measure` below does no bounds test, so the width is compared here: 40 boundary points need
    // at least 40 texels in row 0. For clone, slot 1 is the output, so these tests apply to heal
    // alone.
    if (heal && (float_channels(measures) != 4 || measures.width < p.boundary_count)) {
        return k_bad_arguments;
    }
    int status = 0;
    const HeldPixels pixel{in, p.geometry.input_x, p.geometry.input_y, status};
    const auto measure = [&](std::uint32_t k) { return float_texel(measures, k, 0); };
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          // One test covers the whole span, which is why the loop can take
                          // `writable_texel` without testing each pixel.
                          if (!texels_inside(out, static_cast<std::int64_t>(x0),
                                             static_cast<std::int64_t>(y), x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          const auto j = static_cast<std::uint32_t>(p.geometry.y + y);
                          for (std::uint64_t x = x0; x < x1; ++x) {
                              // `i` and `j` are image coordinates, as the spot's geometry and
                              // `pixel` expect, while the output is addressed by the tile's own
                              // `x` and `y`.
                              const auto i = static_cast<std::uint32_t>(p.geometry.x + x);
                              retouch::spot_pixel(p, strokes, points, boundary, pixel, measure, i,
                                                  j, pixel(i, j),
                                                  writable_texel(out, static_cast<std::int64_t>(x),
                                                                 static_cast<std::int64_t>(y)));
                          }
                      });
    return status;
}

int run_heal(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_spot(dispatch, first, last, true);
}

int run_clone(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_spot(dispatch, first, last, false);
}

}  // namespace

const KernelDescription k_retouch_boundary = {
    "retouch_boundary",  FunctionType::kernel,           nullptr,           0,
    k_boundary_bindings, std::size(k_boundary_bindings), k_execution_width, k_max_threads_per_group,
    run_boundary};

const KernelDescription k_retouch_heal = {
    "retouch_heal",  FunctionType::kernel,       nullptr,           0,
    k_heal_bindings, std::size(k_heal_bindings), k_execution_width, k_max_threads_per_group,
    run_heal};

const KernelDescription k_retouch_clone = {
    "retouch_clone",  FunctionType::kernel,        nullptr,           0,
    k_clone_bindings, std::size(k_clone_bindings), k_execution_width, k_max_threads_per_group,
    run_clone};

}  // namespace palomir::kernels
