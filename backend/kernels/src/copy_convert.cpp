/*
 * Copies a rectangle from one texture to another, with a row function that decides how the texels
 * are converted. One template carries the shared work of reading the region, walking the row spans
 * and collecting the status, and each kernel is an instance of it with its own row function.
 */
#include "palomir/kernels/copy_convert.hpp"

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    {BindingType::texture, 0, BindingAccess::read_only, true, 0, TextureType::texture_2d, 1,
     DataType::float32, "source"},
    {BindingType::texture, 1, BindingAccess::write_only, true, 0, TextureType::texture_2d, 1,
     DataType::float32, "destination"},
    {BindingType::buffer, 0, BindingAccess::read_only, true, sizeof(CopyConvertRegion),
     TextureType::none, 0, DataType::none, "region"},
};

// Status returned when the region leaves a texture: nothing is written
// outside the textures, and the submission reports the failure.
constexpr int k_region_outside = 1;

using RowCopy = bool (*)(const TextureArgument&, const TextureArgument&, const CopyConvertRegion&,
                         std::uint64_t, std::uint64_t, std::uint64_t);

// The rows of one dispatch of a rectangle copy: texture 0 into texture 1.
template <RowCopy copy_row>
int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    // The region has to be read before any span, as it bounds the spans as well as guiding the
    // copy.
    CopyConvertRegion region;
    if (!read_argument(dispatch, 0, region)) return k_region_outside;
    const TextureArgument& source = dispatch.textures[0];
    const TextureArgument& destination = dispatch.textures[1];
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t u_begin, std::uint64_t u_end, std::uint64_t v, std::uint64_t) {
            // The bounds are tested first, so copy_row is not called for a span outside the
            // region. A refusal sets the status but does not end the walk: later rows are still
            // copied, and the dispatch still returns the failure.
            if (u_end > region.width || v >= region.height ||
                !copy_row(source, destination, region, u_begin, u_end, v)) {
                status = k_region_outside;
            }
        });
    return status;
}

}  // namespace

// The row function is a template argument, so it must be known at compile time and must match the
// RowCopy signature.
const KernelDescription k_copy_convert =
    plain_kernel("pipeline_copy_convert", k_bindings, run<copy_convert_row>);
const KernelDescription k_pack_rgb =
    plain_kernel("pipeline_pack_rgb", k_bindings, run<pack_rgb_row>);
const KernelDescription k_unpack_rgb =
    plain_kernel("pipeline_unpack_rgb", k_bindings, run<unpack_rgb_row>);

}  // namespace palomir::kernels
