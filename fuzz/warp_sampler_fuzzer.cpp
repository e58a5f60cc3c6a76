// The geometry kernels' per-pixel code (warp, warp with lens, remap) under
// arbitrary parameter blocks, lens factors and grids over a small input
// texture: every read must stay inside the texture and every output must be a
// finite number. The texture holds a region of a larger image, as it does for
// a tile, and the sampling window is formed the way the kernels form it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "palomir/kernels/remap.hpp"
#include "palomir/kernels/warp.hpp"

namespace {

using namespace palomir::kernels;

// Hands out the fuzz input front to back as plain values. It only points into the caller's buffer,
// so it must not outlive it. Every take moves on, so the order of the takes fixes which input byte
// lands in which field; reordering them changes what a saved input means.
class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take() {
        // Starts as zero so that a short input still gives a full value: with three bytes left, a
        // four-byte take fills three and leaves the last 0. Once the input is spent each further
        // take gives zero, and no caller has to check for the end.
        T value{};
        const std::size_t n = std::min(sizeof(T), size_);
        // Copying the bytes puts no demand on the alignment of the input, but T has to be
        // trivially copyable.
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A small region of a larger image, four floats a texel, row by row. The origin is the region's
// top left corner in image coordinates.
struct Texture {
    std::uint32_t origin_x;
    std::uint32_t origin_y;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<float> values;

    // Takes image coordinates, not texture ones, and aborts on a read outside. With origin_x 10
    // and width 4, x 13 is column 3 and x 14 aborts. The subtraction is done in 64 bits, so an x
    // left of the origin turns negative instead of wrapping.
    const float* texel(std::int64_t x, std::int64_t y) const {
        const std::int64_t tx = x - origin_x;
        const std::int64_t ty = y - origin_y;
        if (tx < 0 || ty < 0 || tx >= width || ty >= height) std::abort();
        return values.data() + (static_cast<std::size_t>(ty) * width + static_cast<std::size_t>(tx)) * 4;
    }
};

void check(const float* out) {
    for (int c = 0; c < 4; ++c) {
        if (!std::isfinite(out[c])) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    const auto mode = bytes.take<std::uint8_t>();
    Texture texture;
    // One to eight texels a side, so the texture is never empty.
    texture.width = 1 + bytes.take<std::uint8_t>() % 8;
    texture.height = 1 + bytes.take<std::uint8_t>() % 8;
    texture.values.resize(std::size_t{texture.width} * texture.height * 4);
    // Texels run from -8 to 7.9375 and are finite, so a non-finite output has to come from the
    // kernel's arithmetic.
    for (float& v : texture.values) v = static_cast<float>(bytes.take<std::int8_t>()) / 16.0f;
    const auto x = bytes.take<std::uint32_t>();
    const auto y = bytes.take<std::uint32_t>();
    float out[4];

    // Bit 0 of mode picks the kernel, bit 1 the lens, and the bits above go to warp_lens_point.
    // Mode 6 runs the warp with the lens and passes 1.
    if (mode % 2 == 0) {
        auto p = bytes.take<shared::WarpParameters>();
        const auto lens = bytes.take<shared::WarpLensParameters>();
        float factors[shared::k_lens_factor_floats];
        for (float& f : factors) f = bytes.take<float>();
        if (p.input_width == 0 || p.input_height == 0) return 0;
        texture.origin_x = p.geometry.input_x;
        texture.origin_y = p.geometry.input_y;
        // The right and bottom edges stop at the image's own size: input_x 10, a texture 8 wide
        // and input_width 12 give right = 12, not 18. The sums are 64-bit, so an origin near the
        // top of the 32-bit range does not wrap round to a small edge.
        const SampleWindow window{
            p.geometry.input_x, p.geometry.input_y,
            std::min<std::int64_t>(std::int64_t{p.geometry.input_x} + texture.width, p.input_width),
            std::min<std::int64_t>(std::int64_t{p.geometry.input_y} + texture.height, p.input_height)};
        // An origin at or beyond the image's edge leaves no texel to sample: input_x 12 with
        // input_width 12 gives left = right = 12.
        if (window.left >= window.right || window.top >= window.bottom) return 0;
        const auto texel = [&](std::int64_t tx, std::int64_t ty) { return texture.texel(tx, ty); };
        warp_output_pixel(p, (mode & 2) != 0 ? &lens : nullptr, factors, texel, window, x, y, out);
        check(out);
        // The lens step is also run on its own, whatever bit 1 says. s is used only when
        // warp_pixel returns true, and the point that comes back is dropped, since here only the
        // running counts.
        WarpPoint s;
        if (warp_pixel(p, x, y, s)) {
            const WarpPoint q = warp_lens_point(lens, factors, mode >> 2, s);
            (void)q;
        }
        return 0;
    }

    const auto input_width = bytes.take<std::uint32_t>();
    const auto input_height = bytes.take<std::uint32_t>();
    const auto input_x = bytes.take<std::uint32_t>();
    const auto input_y = bytes.take<std::uint32_t>();
    // Kept to 0 to 31, the range in which shifting a 32-bit value is defined.
    const std::uint32_t shift = bytes.take<std::uint8_t>() % 32;
    RemapGridView grid{};
    grid.first_column = bytes.take<std::uint32_t>();
    grid.first_row = bytes.take<std::uint32_t>();
    grid.columns = 1 + bytes.take<std::uint8_t>() % 6;
    grid.rows = 1 + bytes.take<std::uint8_t>() % 6;
    // Two floats a node, at most 6 by 6 nodes or 72 floats, with NaN and infinity among the
    // possible values. The grid view only points into this vector, which has to stay alive and
    // unresized until the remap is done.
    std::vector<float> nodes(std::size_t{grid.columns} * grid.rows * 2);
    for (float& v : nodes) v = bytes.take<float>();
    grid.nodes = nodes.data();
    if (input_width == 0 || input_height == 0) return 0;
    texture.origin_x = input_x;
    texture.origin_y = input_y;
    const SampleWindow window{
        input_x, input_y, std::min<std::int64_t>(std::int64_t{input_x} + texture.width, input_width),
        std::min<std::int64_t>(std::int64_t{input_y} + texture.height, input_height)};
    if (window.left >= window.right || window.top >= window.bottom) return 0;
    const auto texel = [&](std::int64_t tx, std::int64_t ty) { return texture.texel(tx, ty); };
    // out has no starting value, so it is checked only when the kernel reports that it produced a
    // pixel.
    if (remap_output_pixel(grid, shift, input_width, input_height, texel, window, x, y, out)) {
        check(out);
    }
    return 0;
}
