#include "palomir/style/detail/layer_blur.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "palomir/style/detail/box_radii.hpp"
#include "palomir/style/glass_painter.hpp"

namespace palomir::style::detail {
namespace {

// The mean of a window of 2r + 1 bytes, rounded to nearest as blurImage's
// fixed-point reciprocal rounds it, as a 16-bit multiply: ((sum + r) × M) >> 16
// with M = ceil(65536 / (2r + 1)). Exact for every sum the window can hold
// while r is at most 6 (a blur of up to 12 pixels), as checked below; in 16
// bits, the four channels of a pixel, or eight bytes of a row, share one
// register.
constexpr int kLargestBox = 6;

constexpr std::uint32_t meanMultiplier(int r) { return (65536 + 2 * r) / std::uint32_t(2 * r + 1); }

constexpr std::uint8_t boxMean(std::uint32_t sum, int r, std::uint32_t multiplier) {
    return std::uint8_t(((sum + std::uint32_t(r)) * multiplier) >> 16);
}

constexpr bool meansAreExact() {
    for (int r = 1; r <= kLargestBox; ++r) {
        const std::uint64_t window = std::uint64_t(2 * r + 1),
                            scale = (std::uint64_t(1) << 32) / window;
        for (std::uint32_t sum = 0; sum <= 255 * window; ++sum)
            if (boxMean(sum, r, meanMultiplier(r)) !=
                std::uint8_t((sum * scale + (std::uint64_t(1) << 31)) >> 32))
                return false;
    }
    return true;
}
static_assert(meansAreExact());

// Pixels outside [x0, x1] × [y0, y1] are all zero.
struct Extent {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
};

Extent litExtent(const QImage& image) {
    Extent e{image.width(), -1, image.height(), -1};
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        int first = 0, last = image.width() - 1;
        while (first <= last && line[first] == 0) ++first;
        if (first > last) continue;
        while (line[last] == 0) --last;
        e.x0 = std::min(e.x0, first);
        e.x1 = std::max(e.x1, last);
        e.y0 = std::min(e.y0, y);
        e.y1 = std::max(e.y1, y);
    }
    return e;
}

// A box of 2r + 1 along every row, in place, with the image's edges held at
// zero. Each row is copied into a line with 2r zeros on both sides of the
// extent, so the running sum needs no edge tests.
void rowPass(QImage& image, Extent& e, int r, std::vector<std::uint8_t>& line) {
    const std::uint32_t m = meanMultiplier(r);
    const int width = e.x1 - e.x0 + 1;
    const int from = std::max(0, e.x0 - r), to = std::min(image.width() - 1, e.x1 + r);
    const int base = e.x0 - 2 * r;  // the x of line[0]
    line.assign(std::size_t(width + 4 * r + 1) * 4, 0);
    std::uint8_t* const copy = line.data() + std::size_t(e.x0 - base) * 4;
    for (int y = e.y0; y <= e.y1; ++y) {
        std::uint8_t* const row = image.scanLine(y);
        std::memcpy(copy, row + std::size_t(e.x0) * 4, std::size_t(width) * 4);
        const std::uint8_t* leaving = line.data() + std::size_t(from - r - base) * 4;
        const std::uint8_t* entering = line.data() + std::size_t(from - r - base) * 4;
        std::uint8_t* out = row + std::size_t(from) * 4;
#if defined(__SSE2__)
        // The four channels of a pixel as four 16-bit lanes.
        const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(std::int16_t(r)),
                      multiplier = _mm_set1_epi16(std::int16_t(m));
        const auto widen = [&](const std::uint8_t* p) {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
        };
        __m128i sum = zero;
        for (int k = 0; k < 2 * r; ++k, entering += 4) sum = _mm_add_epi16(sum, widen(entering));
        for (int x = from; x <= to; ++x, leaving += 4, entering += 4, out += 4) {
            sum = _mm_add_epi16(sum, widen(entering));
            const __m128i mean = _mm_mulhi_epu16(_mm_add_epi16(sum, offset), multiplier);
            const std::int32_t value = _mm_cvtsi128_si32(_mm_packus_epi16(mean, zero));
            std::memcpy(out, &value, 4);
            sum = _mm_sub_epi16(sum, widen(leaving));
        }
#else
        std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = 0; k < 2 * r; ++k, entering += 4) {
            s0 += entering[0];
            s1 += entering[1];
            s2 += entering[2];
            s3 += entering[3];
        }
        for (int x = from; x <= to; ++x, leaving += 4, entering += 4, out += 4) {
            s0 += entering[0];
            s1 += entering[1];
            s2 += entering[2];
            s3 += entering[3];
            out[0] = boxMean(s0, r, m);
            out[1] = boxMean(s1, r, m);
            out[2] = boxMean(s2, r, m);
            out[3] = boxMean(s3, r, m);
            s0 -= leaving[0];
            s1 -= leaving[1];
            s2 -= leaving[2];
            s3 -= leaving[3];
        }
#endif
    }
    e.x0 = from;
    e.x1 = to;
}

// The same down every column: the extent's rows are copied into a block with
// 2r rows of zeros above and below, and each run of columns goes down the
// block with its running sums held in registers.
void columnPass(QImage& image, Extent& e, int r, std::vector<std::uint8_t>& block) {
    const std::uint32_t m = meanMultiplier(r);
    const std::size_t span = std::size_t(e.x1 - e.x0 + 1) * 4;  // bytes of a row
    const int from = std::max(0, e.y0 - r), to = std::min(image.height() - 1, e.y1 + r);
    const int base = e.y0 - 2 * r;  // the y of the block's first row
    block.assign(std::size_t(e.y1 - e.y0 + 4 * r + 1) * span, 0);
    std::uint8_t* const bits = image.bits() + std::size_t(e.x0) * 4;
    const qsizetype stride = image.bytesPerLine();
    for (int y = e.y0; y <= e.y1; ++y)
        std::memcpy(block.data() + std::size_t(y - base) * span, bits + y * stride, span);
    const auto rowOf = [&](int y) { return block.data() + std::size_t(y - base) * span; };
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight bytes (two pixels) at a time as 16-bit lanes.
    const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(std::int16_t(r)),
                  multiplier = _mm_set1_epi16(std::int16_t(m));
    for (; i + 8 <= span; i += 8) {
        const auto load = [&](int y) {
            return _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rowOf(y) + i)), zero);
        };
        __m128i sum = zero;
        for (int y = from - r; y < from + r; ++y) sum = _mm_add_epi16(sum, load(y));
        for (int y = from; y <= to; ++y) {
            sum = _mm_add_epi16(sum, load(y + r));
            const __m128i mean = _mm_mulhi_epu16(_mm_add_epi16(sum, offset), multiplier);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bits + y * stride + i),
                             _mm_packus_epi16(mean, zero));
            sum = _mm_sub_epi16(sum, load(y - r));
        }
    }
#endif
    for (; i < span; ++i) {
        std::uint32_t sum = 0;
        for (int y = from - r; y < from + r; ++y) sum += rowOf(y)[i];
        for (int y = from; y <= to; ++y) {
            sum += rowOf(y + r)[i];
            bits[y * stride + qsizetype(i)] = boxMean(sum, r, m);
            sum -= rowOf(y - r)[i];
        }
    }
    e.y0 = from;
    e.y1 = to;
}

}  // namespace

QRect blurLayer(QImage& image, double radius) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied ||
        (radius > 12 && image.width() >= 16 && image.height() >= 16)) {
        image = blurImage(std::move(image), radius);
        return image.rect();
    }
    Extent e = litExtent(image);
    if (e.empty()) return {};
    if (radius <= 0) return QRect(QPoint(e.x0, e.y0), QPoint(e.x1, e.y1));
    std::array<int, 3> radii = boxRadii(radius / 2);
    if (radii == std::array<int, 3>{0, 0, 0} && radius >= 0.5) radii = {1, 0, 0};
    if (*std::max_element(radii.begin(), radii.end()) > kLargestBox) {
        image = blurImage(std::move(image), radius);
        return image.rect();
    }
    std::vector<std::uint8_t> buffer;
    for (const int r : radii) {
        if (r <= 0) continue;
        rowPass(image, e, r, buffer);
        columnPass(image, e, r, buffer);
    }
    return QRect(QPoint(e.x0, e.y0), QPoint(e.x1, e.y1));
}

}  // namespace palomir::style::detail
