/*
 * Loads pixels from a linear sample buffer into an output texture. The sample type supplies the
 * pixel size, the channel count and the row conversion, and the shared run template uses them to
 * check the arguments, find each span's first sample and convert the span in one call. The buffer
 * is laid out as full image rows of p.width pixels without padding, while the output holds just
 * the dispatched region.
 */
#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "palomir/kernels/sources.hpp"

namespace palomir::kernels {

namespace {

// A source kernel's sample type: the bytes and values of one pixel, and the
// conversion of a run of pixels into texels.
struct Uint16Mosaic {
    // pixel_bytes has to equal channels times the two bytes of a std::uint16_t, because run finds
    // the row's address with the one and checks the texture with the other.
    static constexpr std::uint64_t pixel_bytes = 2;
    static constexpr std::uint32_t channels = 1;
    static void row(const std::uint16_t* samples, float* out, std::size_t count) {
        raw_source_uint16_row(samples, out, count);
    }
};

// Four 16-bit values make up one pixel, so count in row is in pixels and stands for 4 * count
// samples.
struct Half4 {
    static constexpr std::uint64_t pixel_bytes = 8;
    static constexpr std::uint32_t channels = 4;
    static void row(const std::uint16_t* samples, float* out, std::size_t count) {
        half4_source_row(samples, out, count);
    }
};

template <typename Samples>
constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::write_only, "output"),
    constant_binding(0, Samples::pixel_bytes, "samples"),
    constant_binding(1, sizeof(shared::SourceParameters), "parameters"),
};

// Thread (gx, gy) reads image pixel (x + gx, y + gy) at sample index
// width * (y + gy) + x + gx; a span past the image's row or the buffer's end
// fails the submission.
template <typename Samples>
int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    // The parameters sit at buffer index 1 here, since index 0 is taken by the samples.
    shared::SourceParameters p;
    if (!read_argument(dispatch, 1, p)) return k_bad_arguments;
    const TextureArgument& out = dispatch.textures[0];
    const BufferArgument& samples = dispatch.buffers[0];
    // The sample buffer's address is used directly below, so a null one is refused before any
    // arithmetic on it.
    if (samples.address == nullptr || float_channels(out) != Samples::channels) {
        return k_bad_arguments;
    }
    // Whole pixels only: the division drops a trailing fragment, so 7 bytes of two-byte samples
    // count as 3 pixels.
    const std::uint64_t available = samples.size / Samples::pixel_bytes;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::uint64_t x = std::uint64_t{p.geometry.x} + x0;
                          const std::uint64_t row = std::uint64_t{p.geometry.y} + y;
                          const std::uint64_t count = x1 - x0;
                          // Counted in pixels, not bytes: with width 100, row 2 and x 10 this is
                          // 210, and a span of 8 needs at least 218 pixels in the buffer.
                          const std::uint64_t start = row * p.width + x;
                          // The width test is needed beside the buffer test: a span past the end
                          // of its row could still be within the buffer and would take pixels from
                          // the next row.
                          if (x + count > p.width || start + count > available ||
                              !texels_inside(out, static_cast<std::int64_t>(x0),
                                             static_cast<std::int64_t>(y), count)) {
                              status = k_bad_arguments;
                              return;
                          }
                          // Scaling by pixel_bytes happens here, on the buffer's address before
                          // the cast; scaling after it would count 16-bit units instead of bytes.
                          Samples::row(reinterpret_cast<const std::uint16_t*>(
                                           samples.address + start * Samples::pixel_bytes),
                                       writable_texel(out, static_cast<std::int64_t>(x0),
                                                      static_cast<std::int64_t>(y)),
                                       count);
                      });
    return status;
}

}  // namespace

const KernelDescription k_raw_source_uint16 = {"raw_source_uint16",
                                               FunctionType::kernel,
                                               nullptr,
                                               0,
                                               k_bindings<Uint16Mosaic>,
                                               std::size(k_bindings<Uint16Mosaic>),
                                               k_execution_width,
                                               k_max_threads_per_group,
                                               run<Uint16Mosaic>};

const KernelDescription k_half4_source = {
    "half4_source",    FunctionType::kernel,         nullptr,           0,
    k_bindings<Half4>, std::size(k_bindings<Half4>), k_execution_width, k_max_threads_per_group,
    run<Half4>};

}  // namespace palomir::kernels
