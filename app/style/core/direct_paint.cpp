/*
 * Writes solid fills and grain straight into the image a raster painter draws on, with the results
 * the engine itself would give. directArea() decides whether a painter qualifies and finds a
 * rectangle of whole pixels inside the shape; fillInside() and blendGrainInside() work on that
 * rectangle, fillRing() and blendGrainRing() on the pixels around it, through a mask from
 * keptCoverage(). Each of the four first compares its loop with the engine on a calibration
 * picture, remembers the verdict, and returns false before touching a pixel if the two differ, so
 * the caller can still paint through the painter.
 */
#include "palomir/style/detail/direct_paint.hpp"

#include <QPaintEngine>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <list>
#include <mutex>
#include <vector>

// Several pixels at a time on x86-64 (SSE2 always, AVX2 where present); one
// at a time elsewhere, with the same results.
#if defined(__x86_64__)
#define PALOMIR_DIRECT_LANES 1
#include <immintrin.h>
#else
#define PALOMIR_DIRECT_LANES 0
#endif

namespace palomir::style::detail {
namespace {

// The engine's eight-bit arithmetic: x / 255 rounded, a premultiplied pixel
// times an alpha, and the mix of two pixels by a constant alpha.
inline std::uint32_t div255(std::uint32_t x) { return (x + (x >> 8) + 0x80) >> 8; }

// Works on two channels at once, in alternate bytes, so that each product has sixteen bits to
// itself. A channel of 200 times an alpha of 128 is 25600; adding 100 and 128 and shifting by 8
// gives 100.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// `a` and `b` must not add up to more than 255: a channel's sum then stays within 65025, while a
// larger one could carry into the channel above. The callers pass an alpha and 255 minus it.
inline std::uint32_t interpolate255(std::uint32_t x, std::uint32_t a, std::uint32_t y,
                                    std::uint32_t b) {
    std::uint32_t t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// An opaque grey source over a premultiplied pixel: the alpha of the result.
inline std::uint32_t mixAlphaOpaque(std::uint32_t da) { return da + 255 - div255(da * 255); }

// Screen of an opaque grey `g` over a premultiplied pixel. A channel of 100 under a grain of 128
// gives 255 - div255(155 * 127) = 178. The alpha comes out as 255, since the source is opaque.
struct Screen {
    static std::uint32_t apply(std::uint32_t d, std::uint32_t g) {
        const std::uint32_t ig = 255 - g;
        const auto op = [ig](std::uint32_t c) { return 255 - div255((255 - c) * ig); };
        return (mixAlphaOpaque(d >> 24) << 24) | (op((d >> 16) & 255) << 16) |
               (op((d >> 8) & 255) << 8) | op(d & 255);
    }
};

// Multiply of an opaque grey over a premultiplied pixel. The (255 - da) term lets the grey show
// where the pixel is transparent: c = 0 and da = 0 give `g` itself, while an opaque 100 under a
// grain of 128 gives 50.
struct Multiply {
    static std::uint32_t apply(std::uint32_t d, std::uint32_t g) {
        const std::uint32_t da = d >> 24;
        const auto op = [g, da](std::uint32_t c) { return div255(g * c + g * (255 - da)); };
        return (mixAlphaOpaque(da) << 24) | (op((d >> 16) & 255) << 16) |
               (op((d >> 8) & 255) << 8) | op(d & 255);
    }
};

#if PALOMIR_DIRECT_LANES
// The same arithmetic on two pixels at a time, a channel in each 16-bit
// lane (every product stays under 65536 for premultiplied pixels, whose
// channels never exceed their alpha).
inline __m128i div255(__m128i x) {
    // The largest product, 65025, plus 254 and 128 still fits sixteen unsigned bits, and the shift
    // brings in zeros rather than a sign.
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), _mm_set1_epi16(0x80)), 8);
}

// The two alphas must add up to 255, which keeps the sum of both products inside its lane.
inline __m128i mix255(__m128i s, __m128i ca, __m128i d, __m128i ica) {
    return div255(_mm_add_epi16(_mm_mullo_epi16(s, ca), _mm_mullo_epi16(d, ica)));
}

struct ScreenLanes {
    // `g` holds the grain in the colour lanes and 255 in the alpha lane, which
    // turns the same formula into the alpha's (255 for an opaque source).
    static __m128i apply(__m128i d, __m128i g) {
        const __m128i full = _mm_set1_epi16(255);
        return _mm_sub_epi16(
            full, div255(_mm_mullo_epi16(_mm_sub_epi16(full, d), _mm_sub_epi16(full, g))));
    }
};

struct MultiplyLanes {
    static __m128i apply(__m128i d, __m128i g) {
        // 0xFF picks lane 3 of each pixel, its alpha, for all four of its lanes. In the alpha lane
        // itself d + 255 - alpha is then 255, and with 255 in that lane of `g` the result is 255,
        // as in the one-pixel version.
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(d, 0xFF), 0xFF);
        return div255(
            _mm_mullo_epi16(g, _mm_add_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), alpha))));
    }
};

template <typename Lanes>
inline void blendFour(std::uint32_t* d, const uchar* g, __m128i ca, __m128i ica) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    std::uint32_t four;
    // Reads exactly four grain bytes, at any alignment, so the caller must have four pixels left
    // in the run.
    std::memcpy(&four, g, 4);
    __m128i grain = _mm_cvtsi32_si128(int(four));
    // Two unpacks repeat each grain byte across its pixel, and the mask then makes the alpha 255:
    // 0x40 becomes 0xff404040.
    grain = _mm_unpacklo_epi8(grain, grain);
    grain = _mm_unpacklo_epi16(grain, grain);
    grain = _mm_or_si128(grain, _mm_set1_epi32(int(0xff000000u)));
    const __m128i dLow = _mm_unpacklo_epi8(pixels, zero), dHigh = _mm_unpackhi_epi8(pixels, zero);
    const __m128i low = mix255(Lanes::apply(dLow, _mm_unpacklo_epi8(grain, zero)), ca, dLow, ica);
    const __m128i high =
        mix255(Lanes::apply(dHigh, _mm_unpackhi_epi8(grain, zero)), ca, dHigh, ica);
    // Packing undoes the split into low and high halves, so the four pixels return in the order
    // they were loaded.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(low, high));
}

// The same for eight pixels at a time, where the processor has AVX2.
#define PALOMIR_AVX2 __attribute__((target("avx2")))

// The attribute lets this function use AVX2 even when the rest of the file is compiled without it.
// Functions marked so may run only where kHasAvx2 is true; elsewhere their instructions would
// fault.
PALOMIR_AVX2 inline __m256i div255(__m256i x) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), _mm256_set1_epi16(0x80)), 8);
}

PALOMIR_AVX2 inline __m256i mix255(__m256i s, __m256i ca, __m256i d, __m256i ica) {
    return div255(_mm256_add_epi16(_mm256_mullo_epi16(s, ca), _mm256_mullo_epi16(d, ica)));
}

struct ScreenWide {
    PALOMIR_AVX2 static __m256i apply(__m256i d, __m256i g) {
        const __m256i full = _mm256_set1_epi16(255);
        return _mm256_sub_epi16(
            full, div255(_mm256_mullo_epi16(_mm256_sub_epi16(full, d), _mm256_sub_epi16(full, g))));
    }
};

struct MultiplyWide {
    PALOMIR_AVX2 static __m256i apply(__m256i d, __m256i g) {
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(d, 0xFF), 0xFF);
        return div255(_mm256_mullo_epi16(
            g, _mm256_add_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(255), alpha))));
    }
};

// Unpacking and packing work within each 128-bit half, so the pixels come
// back in their order.
template <typename Wide>
PALOMIR_AVX2 void blendEight(std::uint32_t* d, const uchar* g, __m256i ca, __m256i ica) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    std::uint64_t eight;
    std::memcpy(&eight, g, 8);
    // Each grain byte is widened to a 32-bit lane, and the multiplication by 0x010101 copies it
    // into the three colour channels: 0x40 becomes 0x404040. The alpha byte is then set to 255.
    __m256i grain = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(std::int64_t(eight)));
    grain = _mm256_or_si256(_mm256_mullo_epi32(grain, _mm256_set1_epi32(0x010101)),
                            _mm256_set1_epi32(int(0xff000000u)));
    const __m256i dLow = _mm256_unpacklo_epi8(pixels, zero),
                  dHigh = _mm256_unpackhi_epi8(pixels, zero);
    const __m256i low = mix255(Wide::apply(dLow, _mm256_unpacklo_epi8(grain, zero)), ca, dLow, ica);
    const __m256i high =
        mix255(Wide::apply(dHigh, _mm256_unpackhi_epi8(grain, zero)), ca, dHigh, ica);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_packus_epi16(low, high));
}

// Blends n pixels eight at a time, returning how many it did.
template <typename Wide>
PALOMIR_AVX2 int blendWide(std::uint32_t* d, const uchar* g, int n, std::uint32_t ca) {
    const __m256i caLanes = _mm256_set1_epi16(short(ca)),
                  icaLanes = _mm256_set1_epi16(short(255 - ca));
    // The result is a multiple of eight, 16 for a run of 21, and the caller has to finish the
    // remainder.
    int i = 0;
    for (; i + 8 <= n; i += 8) blendEight<Wide>(d + i, g + i, caLanes, icaLanes);
    return i;
}

// Asked once, among the static initialisers, so the processor data is set up explicitly before it
// is read. blendRows() tests the flag ahead of the eight-pixel loop.
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

#else
// Names only: without lanes the rows go one pixel at a time.
struct ScreenLanes {};
struct ScreenWide {};
struct MultiplyLanes {};
struct MultiplyWide {};
#endif

int wrap(int value, int period) {
    // The remainder takes the sign of `value`: -3 % 64 is -3, which becomes 61, so the tile also
    // repeats to the left of its origin and above it. `period` must be positive, and
    // grainModeKnown() has turned null tiles away before any row is blended.
    const int r = value % period;
    return r < 0 ? r + period : r;
}

template <typename Blend, typename Lanes, typename Wide>
void blendRows(QImage& image, const QRect& area, const QImage& tile, QPoint tileOrigin,
               std::uint32_t ca) {
    const std::uint32_t ica = 255 - ca;
#if PALOMIR_DIRECT_LANES
    const __m128i caLanes = _mm_set1_epi16(short(ca)), icaLanes = _mm_set1_epi16(short(ica));
#endif
    const int tw = tile.width(), th = tile.height();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const uchar* grain = tile.constScanLine(wrap(y - tileOrigin.y(), th));
        int x = area.left();
        int t = wrap(x - tileOrigin.x(), tw);
        while (x <= area.right()) {
            // A run ends at the area's edge or the tile's, whichever is nearer, so its grain bytes
            // lie side by side. With a tile 64 wide at origin 10, columns 0 to 99 start at t = 54
            // and go in runs of 10, 64 and 26.
            const int n = std::min(area.right() + 1 - x, tw - t);
            std::uint32_t* d = row + x;
            const uchar* g = grain + t;
            int i = 0;
#if PALOMIR_DIRECT_LANES
            // With AVX2 a run of 21 goes as 16 pixels by eights, 4 by fours and 1 alone; without
            // it, 20 by fours and 1 alone.
            if (kHasAvx2) i = blendWide<Wide>(d, g, n, ca);
            for (; i + 4 <= n; i += 4) blendFour<Lanes>(d + i, g + i, caLanes, icaLanes);
#endif
            for (; i < n; ++i) d[i] = interpolate255(Blend::apply(d[i], g[i]), ca, d[i], ica);
            x += n;
            // Every run after the first starts at the tile's left edge.
            t = 0;
        }
    }
}

// The engine's opacity for a texture, in whole 256ths; over a pixel of
// coverage c its constant alpha is c times that, in 256ths.
std::uint32_t textureOpacity(double opacity) {
    // The fraction is cut off, not rounded: 0.3 gives 76, and 1 gives the full 256.
    return std::uint32_t(std::clamp(opacity, 0.0, 1.0) * 256);
}

// The ring's grain: each pixel at the coverage the mask gives it.
template <typename Blend>
void blendMaskedRows(QImage& image, const QRect& area, const CoverageMask& mask, const QImage& tile,
                     QPoint tileOrigin, std::uint32_t opacity) {
    const int tw = tile.width(), th = tile.height();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* d = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        // Shifted back by the mask's origin, so that m[x] takes the image's column. That holds
        // only for columns inside the mask, which is why blendGrainRing() intersects each area
        // with the mask's rectangle.
        const uchar* m = mask.alpha.constScanLine(y - mask.origin.y()) - mask.origin.x();
        const uchar* grain = tile.constScanLine(wrap(y - tileOrigin.y(), th));
        for (int x = area.left(); x <= area.right(); ++x) {
            // Half coverage, 128, at an opacity of 128 gives an alpha of 64.
            const std::uint32_t ca = (std::uint32_t(m[x]) * opacity) >> 8;
            if (ca == 0) continue;
            d[x] = interpolate255(Blend::apply(d[x], grain[wrap(x - tileOrigin.x(), tw)]), ca, d[x],
                                  255 - ca);
        }
    }
}

// The ring's fill: each pixel at the coverage the mask gives it.
void fillMaskedRows(QImage& image, const QRect& area, const CoverageMask& mask, QRgb color) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* d = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const uchar* m = mask.alpha.constScanLine(y - mask.origin.y()) - mask.origin.x();
        for (int x = area.left(); x <= area.right(); ++x) {
            const std::uint32_t c = m[x];
            if (c == 0) continue;
            // The AND is 255 only when coverage and colour alpha are both 255, and then nothing of
            // the old pixel remains.
            if ((c & qAlpha(color)) == 255) {
                d[x] = color;
                continue;
            }
            // `color` is premultiplied, so scaling all four channels by the coverage gives another
            // valid premultiplied pixel. An opaque colour at coverage 128 gets an alpha of 128 and
            // leaves 127 for what lies below.
            const std::uint32_t covered = c == 255 ? color : byteMul(color, c);
            // The plain addition cannot carry between channels: each channel of `covered` is at
            // most its alpha, and the other term at most 255 minus that alpha.
            d[x] = covered + byteMul(d[x], 255 - (covered >> 24));
        }
    }
}

// `paint` draws in the shape's own coordinates, and `toDevice` must hold the whole way to device
// pixels, any pixel ratio included. The format keeps alpha alone, so the colour painted with
// matters only through its opacity.
QImage paintMask(const QRect& region, const QTransform& toDevice,
                 const std::function<void(QPainter&)>& paint) {
    QImage mask(region.size(), QImage::Format_Alpha8);
    mask.fill(0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    // The shift comes after `toDevice`, so it is in device pixels and puts the region's top left
    // corner on the mask's pixel (0, 0).
    p.setTransform(toDevice * QTransform::fromTranslate(-region.left(), -region.top()));
    paint(p);
    return mask;
}

// A disc with every fraction of coverage along its edge, for checking the
// ring's loops.
QPainterPath disc(QSizeF size) {
    QPainterPath path;
    path.addEllipse(QRectF(QPointF(3.3, 2.7), size - QSizeF(6.1, 5.9)));
    return path;
}

// Pixels of every kind in `format` (premultiplied, opaque and translucent,
// or opaque only), to check a loop against the engine on.
QImage calibration(QSize size, QImage::Format format) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const std::uint32_t i = std::uint32_t(y * size.width() + x);
            const std::uint32_t a = i % 3 == 0 ? 255 : (i * 37) & 255;
            // The modulus keeps each channel at or below the alpha, as premultiplied pixels
            // require: for i = 1 the alpha is 37 and the red 91 % 38 = 15.
            row[x] = qRgba(int((i * 91) % (a + 1)), int((i * 53) % (a + 1)),
                           int((i * 29) % (a + 1)), int(a));
        }
    }
    // Without alpha, every pixel is opaque.
    if (format == QImage::Format_RGB32) {
        for (int y = 0; y < size.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) row[x] |= 0xff000000u;
        }
        // Changes only the format label and converts nothing, so the alpha bytes must already be
        // 255.
        image.reinterpretAsFormat(QImage::Format_RGB32);
    }
    return image;
}

QPainterPath covering(QSizeF size) {
    QPainterPath path;
    // One unit beyond the picture on every side, so the antialiased edge falls outside and each
    // pixel is wholly covered.
    path.addRect(QRectF(QPointF(-1, -1), size + QSizeF(2, 2)));
    return path;
}

// Colour as the engine stores it for a solid fill: premultiplied its way.
QRgb enginePremultiplied(const QColor& color) {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    QPainter p(&pixel);
    // Source mode replaces the pixel instead of blending, so what is read back is the colour with
    // the engine's own rounding.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(0, 0, 1, 1), color);
    p.end();
    return pixel.pixel(0, 0);
}

// `color` must be premultiplied, or the additions below could overflow a channel. For a colour
// with alpha 128 and a channel of 64 over a channel of 200, the old value shrinks to 200 * 127 /
// 255 = 100 and the result is 164.
void fillRows(QImage& image, const QRect& area, QRgb color) {
    const std::uint32_t inverse = 255 - qAlpha(color);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* d = reinterpret_cast<std::uint32_t*>(image.scanLine(y)) + area.left();
        const int n = area.width();
        // An opaque colour hides what lay below, so the row is simply overwritten.
        if (inverse == 0) {
            std::fill_n(d, n, color);
        } else {
            int i = 0;
#if PALOMIR_DIRECT_LANES
            const __m128i zero = _mm_setzero_si128(), inv = _mm_set1_epi16(short(inverse));
            const __m128i colour = _mm_set1_epi32(int(color));
            for (; i + 4 <= n; i += 4) {
                const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
                const __m128i low = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), inv));
                const __m128i high = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), inv));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                                 _mm_add_epi8(_mm_packus_epi16(low, high), colour));
            }
#endif
            for (; i < n; ++i) d[i] = color + byteMul(d[i], inverse);
        }
    }
}

// What a comparison with the engine found for one colour in one image format. There are two
// verdicts because the inside and the ring run through different loops, and one may match where
// the other does not.
struct SolidCheck {
    QImage::Format format;
    QRgb color;  // as given, not premultiplied
    QRgb premultiplied;
    bool matches;      // wholly covered pixels
    bool ringMatches;  // partly covered ones
};

struct GrainCheck {
    QImage::Format format;
    QPainter::CompositionMode mode;
    // The opacity in 256ths, from textureOpacity(), so opacities that fall in the same 256th share
    // an entry.
    std::uint32_t alpha;
    // The tile's cacheKey(), which changes when the image is modified, so an altered tile is
    // checked afresh.
    qint64 tile;
    bool matches;
    bool ringMatches;
};

// Guards the lists of results in checkSolid() and checkGrain(). It is held for the lookup and the
// insertion but not for the comparison between them, so two threads may run the same check and
// store its result twice.
std::mutex checksMutex;

}  // namespace

// Finds by bisection the smallest equal inset at which the bounds fit inside the shape. A deeper
// inset lies within a shallower one, so once one fits, all deeper ones do. A shape that does not
// hold even a sliver around its centre, such as a ring, gives an empty rectangle.
QRectF insideRect(const QPainterPath& shape) {
    const QRectF bounds = shape.boundingRect();
    double outside = 0, inside = std::min(bounds.width(), bounds.height()) / 2;
    const auto fits = [&](double d) { return shape.contains(bounds.adjusted(d, d, -d, -d)); };
    if (inside <= 0 || !fits(inside * 0.999)) return {};
    if (fits(0)) return bounds;
    // Sixteen halvings of a range of 20 end within about 0.0003. `outside` does not fit and
    // `inside` does, so the result is taken from `inside`.
    for (int i = 0; i < 16; ++i) {
        const double middle = (outside + inside) / 2;
        (fits(middle) ? inside : outside) = middle;
    }
    return bounds.adjusted(inside, inside, -inside, -inside);
}

// The four parts of ringPixels() in the painter's coordinates. An empty part leaves a null
// rectangle in its slot, so callers have to skip those.
std::array<QRectF, 4> DirectArea::ring() const {
    const QTransform back = toDevice.inverted();
    std::array<QRectF, 4> result;
    const std::array<QRect, 4> parts = ringPixels();
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parts[i].isEmpty()) result[i] = back.mapRect(QRectF(parts[i]));
    return result;
}

// An empty result means the pixels cannot be written directly and the caller has to use the
// painter. The area returned points at the painter's image without owning it, so it must not
// outlive that image.
std::optional<DirectArea> directArea(QPainter& painter, const QPainterPath& shape, double inset) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return {};
    // The image the engine draws into: the painter's own, or the one a
    // widget's painting goes to (its window's backing store, or a grab).
    QPaintDevice* device = engine->paintDevice();
    // The cast below is valid only because of this test of the device's type.
    if (!device || device->devType() != QInternal::Image) return {};
    auto* image = static_cast<QImage*>(device);
    // Writing through bits() must not make the image copy itself away from
    // the buffer the painter draws into.
    const QImage::Format format = image->format();
    if ((format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) ||
        !image->isDetached())
        return {};
    // The loops apply no clip, painter opacity or composition mode of the painter's, so a painter
    // that has set one is turned down. The system clip is different: it travels along in the
    // result and pieces() applies it.
    if (painter.hasClipping() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return {};
    const QTransform t = painter.deviceTransform();
    // One scale for both axes and a shift by whole pixels: no rotation, mirroring or stretching.
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0 ||
        t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()))
        return {};
    const QRectF inner = insideRect(shape);
    if (inner.width() <= 2 * inset || inner.height() <= 2 * inset) return {};
    // Edges at 10.4 and 99.7 give columns 13 to 96 in the next step. QRect's right column is
    // inclusive, so subtracting 3 leaves the same two whole pixels of margin as adding 2 on the
    // left.
    const QRectF pixels = t.mapRect(inner.adjusted(inset, inset, -inset, -inset));
    // Whole pixels only, two more in from each side: the engine's flattened
    // curves and its antialiased edges stay out of them.
    QRect inside(QPoint(int(std::ceil(pixels.left())) + 2, int(std::ceil(pixels.top())) + 2),
                 QPoint(int(std::floor(pixels.right())) - 3, int(std::floor(pixels.bottom())) - 3));
    // The shape may reach past the image, and the row loops do no bounds checks of their own.
    inside &= image->rect();
    if (inside.width() < 16 || inside.height() < 16) return {};
    // A widget paints only where its window needs it: the system clip, in
    // the image's pixels.
    return DirectArea{image, t, inside, engine->systemClip()};
}

namespace {

// Fills two calibration pictures both ways, once wholly covered and once through a disc's edge,
// and compares the pixels. The sixteen newest results are kept, so a colour seen again soon costs
// only a lookup.
std::optional<SolidCheck> checkSolid(const QColor& color, QImage::Format format) {
    static std::vector<SolidCheck> checks;
    {
        std::lock_guard lock(checksMutex);
        for (const SolidCheck& check : checks)
            if (check.format == format && check.color == color.rgba()) return check;
    }
    const QRgb premultiplied = enginePremultiplied(color);
    QImage engine = calibration({64, 64}, format);
    // Both pictures must start from the same pixels, or the comparison would say nothing about the
    // loops.
    QImage direct = engine.copy();
    {
        QPainter p(&engine);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(covering(engine.size()), color);
    }
    fillRows(direct, direct.rect(), premultiplied);
    QImage engineRing = calibration({64, 64}, format);
    QImage directRing = engineRing.copy();
    {
        QPainter p(&engineRing);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(disc(engineRing.size()), color);
    }
    const CoverageMask mask{
        paintMask(directRing.rect(), {},
                  [&](QPainter& p) { p.fillPath(disc(directRing.size()), Qt::white); }),
        {0, 0}};
    fillMaskedRows(directRing, directRing.rect(), mask, premultiplied);
    const SolidCheck check{format, color.rgba(), premultiplied, direct == engine,
                           directRing == engineRing};
    std::lock_guard lock(checksMutex);
    if (checks.size() >= 16) checks.erase(checks.begin());
    checks.push_back(check);
    return check;
}

}  // namespace

// Lays the colours over each other in the order given. All of them are checked before the first
// pixel is written, so false means the image is untouched and the caller can paint everything
// another way.
bool fillInside(const DirectArea& area, std::initializer_list<QColor> colors) {
    std::vector<QRgb> premultiplied;
    for (const QColor& color : colors) {
        const std::optional<SolidCheck> check = checkSolid(color, area.image->format());
        if (!check || !check->matches) return false;
        premultiplied.push_back(check->premultiplied);
    }
    for (QRgb color : premultiplied)
        for (const QRect& piece : area.pieces(area.inside)) fillRows(*area.image, piece, color);
    return true;
}

namespace {

// The loops read one grey byte per pixel and know two modes. This must be asked before
// grainInside() or grainMasked(), which take any mode other than Screen for Multiply.
bool grainModeKnown(const QImage& tile, QPainter::CompositionMode mode) {
    return tile.format() == QImage::Format_Grayscale8 && !tile.isNull() &&
           (mode == QPainter::CompositionMode_Screen || mode == QPainter::CompositionMode_Multiply);
}

void grainInside(QImage& image, const QRect& area, const QImage& tile, QPoint origin,
                 QPainter::CompositionMode mode, std::uint32_t opacity) {
    // An opacity of 256 becomes an alpha of 255, and 128 becomes 127: the value grainMasked()
    // reaches for a pixel of coverage 255.
    const std::uint32_t alpha = (255 * opacity) >> 8;
    if (mode == QPainter::CompositionMode_Screen)
        blendRows<Screen, ScreenLanes, ScreenWide>(image, area, tile, origin, alpha);
    else
        blendRows<Multiply, MultiplyLanes, MultiplyWide>(image, area, tile, origin, alpha);
}

// Takes the opacity in 256ths as it is, since the alpha depends on each pixel's coverage and is
// worked out in the loop.
void grainMasked(QImage& image, const QRect& area, const CoverageMask& mask, const QImage& tile,
                 QPoint origin, QPainter::CompositionMode mode, std::uint32_t opacity) {
    if (mode == QPainter::CompositionMode_Screen)
        blendMaskedRows<Screen>(image, area, mask, tile, origin, opacity);
    else
        blendMaskedRows<Multiply>(image, area, mask, tile, origin, opacity);
}

// The grain through the engine over a calibration picture at the tile's own
// pixel ratio, clipped to `shape`, as paintGrain draws it.
QImage engineGrain(QImage picture, const QPainterPath& shape, const QImage& tile,
                   QPainter::CompositionMode mode, double opacity) {
    // With the tile's ratio on the picture, `shape` is in points and one tile pixel lands on one
    // picture pixel. `picture` is the function's own copy, so the caller's keeps its pixels for
    // the next comparison.
    picture.setDevicePixelRatio(tile.devicePixelRatio());
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(shape, Qt::IntersectClip);
        p.setCompositionMode(mode);
        p.setOpacity(opacity);
        // Matches the tile origin of (0, 0) that checkGrain() gives the direct loops; any other
        // would compare shifted grain.
        p.setBrushOrigin(0, 0);
        p.fillRect(shape.boundingRect(), QBrush(tile));
    }
    picture.setDevicePixelRatio(1);
    return picture;
}

// Blends the grain over equal pictures through the direct loops and through the engine, and keeps
// a verdict for the inside and one for the ring. The key is the image format, the mode, the
// opacity level and the tile's contents.
GrainCheck checkGrain(QImage::Format format, const QImage& tile, QPainter::CompositionMode mode,
                      double opacity) {
    static std::vector<GrainCheck> checks;
    const std::uint32_t level = textureOpacity(opacity);
    {
        std::lock_guard lock(checksMutex);
        for (const GrainCheck& check : checks)
            if (check.format == format && check.mode == mode && check.alpha == level &&
                check.tile == tile.cacheKey())
                return check;
    }
    // Two tiles each way: wholly covered, then through a disc's edge.
    const double ratio = tile.devicePixelRatio();
    // Twice the tile's size, so the loops also have to wrap from one repeat to the next in both
    // directions.
    const QImage picture = calibration(tile.size() * 2, format);
    // A tile of 128 pixels at ratio 2 gives a picture of 256 pixels, which is 128 points.
    const QSizeF points = QSizeF(picture.size()) / ratio;
    QImage direct = picture.copy();
    grainInside(direct, direct.rect(), tile, {0, 0}, mode, level);
    const bool matches = direct == engineGrain(picture, covering(points), tile, mode, opacity);
    const QPainterPath round = disc(points);
    const CoverageMask mask{paintMask(picture.rect(), QTransform::fromScale(ratio, ratio),
                                      [&](QPainter& p) {
                                          // The mask is made by clipping and then filling, the way
                                          // engineGrain() draws, so that its edge gets the same
                                          // coverage; checkSolid() fills the path instead, as its
                                          // own engine draw does.
                                          p.setClipPath(round, Qt::IntersectClip);
                                          p.fillRect(round.boundingRect(), Qt::white);
                                      }),
                            {0, 0}};
    QImage directRing = picture.copy();
    grainMasked(directRing, directRing.rect(), mask, tile, {0, 0}, mode, level);
    const bool ringMatches = directRing == engineGrain(picture, round, tile, mode, opacity);
    const GrainCheck check{format, mode, level, tile.cacheKey(), matches, ringMatches};
    std::lock_guard lock(checksMutex);
    if (checks.size() >= 16) checks.erase(checks.begin());
    checks.push_back(check);
    return check;
}

// One shape known to keptCoverage(), in the list of masks or in the list of shapes seen once. The
// paint function is not part of the key, so calls that paint a shape differently must pass a
// different `kind`.
struct MaskEntry {
    QPainterPath shape;
    QTransform toDevice;
    int kind;
    std::optional<CoverageMask> mask;  // absent while only seen once
};

}  // namespace

// Returns false, with nothing written, for a tile, mode or opacity whose loop does not reproduce
// the engine. `tileOrigin` is in the image's pixels.
bool blendGrainInside(const DirectArea& area, const QImage& tile, QPoint tileOrigin,
                      QPainter::CompositionMode mode, double opacity) {
    if (!grainModeKnown(tile, mode) ||
        !checkGrain(area.image->format(), tile, mode, opacity).matches)
        return false;
    for (const QRect& piece : area.pieces(area.inside))
        grainInside(*area.image, piece, tile, tileOrigin, mode, textureOpacity(opacity));
    return true;
}

// The parts of `rect` that may be written: inside the image and, if there is a limit, inside one
// of its rectangles. An empty limit means no restriction, not an empty area.
std::vector<QRect> DirectArea::pieces(const QRect& rect) const {
    std::vector<QRect> result;
    const QRect within = rect & image->rect();
    if (within.isEmpty()) return result;
    if (limit.isEmpty()) {
        result.push_back(within);
        return result;
    }
    // A region's rectangles do not overlap, so no pixel is blended twice.
    for (const QRect& allowed : limit)
        if (const QRect piece = within & allowed; !piece.isEmpty()) result.push_back(piece);
    return result;
}

// Top and bottom strips take the full width, left and right ones only the rows of `inside`, so the
// four never overlap. For a 100 by 80 image with columns 10 to 89 and rows 20 to 59 inside, the
// strips are 20 rows high and 10 columns wide.
std::array<QRect, 4> DirectArea::ringPixels() const {
    const int w = image->width(), h = image->height();
    const QRect& r = inside;
    return {QRect(0, 0, w, r.top()), QRect(0, r.bottom() + 1, w, h - r.bottom() - 1),
            QRect(0, r.top(), r.left(), r.height()),
            QRect(r.right() + 1, r.top(), w - r.right() - 1, r.height())};
}

// The first call for a shape, transform and kind only notes them and returns nothing, so the
// caller must be ready to paint without a mask. The second paints the mask, and later ones find it
// until twelve others have pushed it out.
std::optional<CoverageMask> keptCoverage(const QPainterPath& shape, const QTransform& toDevice,
                                         int kind, const std::function<void(QPainter&)>& paint) {
    static std::mutex mutex;
    // Most recent first. Shapes seen once are kept apart from the masks, so
    // that a surface changing size every frame does not push out the masks
    // of those that keep theirs.
    static std::list<MaskEntry> kept, seen;
    constexpr std::size_t kKept = 12, kSeen = 16;
    const auto same = [&](const MaskEntry& entry) {
        return entry.kind == kind && entry.toDevice == toDevice && entry.shape == shape;
    };
    {
        std::lock_guard lock(mutex);
        if (const auto it = std::find_if(kept.begin(), kept.end(), same); it != kept.end()) {
            // Moves the entry to the front without copying it, and `it` stays valid for the next
            // line.
            kept.splice(kept.begin(), kept, it);
            return it->mask;
        }
        const auto it = std::find_if(seen.begin(), seen.end(), same);
        if (it == seen.end()) {
            seen.push_front(MaskEntry{shape, toDevice, kind, std::nullopt});
            if (seen.size() > kSeen) seen.pop_back();
            return std::nullopt;
        }
        // The entry leaves this list because it is about to join the masks. The lock is released
        // while the mask is painted, so another thread asking meanwhile counts the shape as new.
        seen.erase(it);
    }
    // Seen before: the whole pixels the shape touches, and one more each way.
    const QRectF bounds = toDevice.mapRect(shape.boundingRect());
    // The region may reach beyond the image and have a negative origin; the ring functions cut it
    // to the image's pixels.
    const QRect region(
        QPoint(int(std::floor(bounds.left())) - 1, int(std::floor(bounds.top())) - 1),
        QPoint(int(std::ceil(bounds.right())) + 1, int(std::ceil(bounds.bottom())) + 1));
    const CoverageMask mask{paintMask(region, toDevice, paint), region.topLeft()};
    std::lock_guard lock(mutex);
    kept.push_front(MaskEntry{shape, toDevice, kind, mask});
    // The entry at the back is the one unused for longest. Its shape has to be seen twice again
    // before it gets a new mask.
    if (kept.size() > kKept) kept.pop_back();
    return mask;
}

// Fills the ring with each colour through its own mask, in the order given. As in fillInside(),
// all colours are checked first, here for partly covered pixels, and false leaves the image
// untouched. Each fill's mask must be set.
bool fillRing(const DirectArea& area, std::initializer_list<MaskedFill> fills) {
    std::vector<QRgb> colors;
    for (const MaskedFill& fill : fills) {
        const std::optional<SolidCheck> check = checkSolid(fill.color, area.image->format());
        if (!check || !check->ringMatches) return false;
        colors.push_back(check->premultiplied);
    }
    std::size_t i = 0;
    for (const MaskedFill& fill : fills) {
        const CoverageMask& mask = *fill.mask;
        // Pixels beyond the mask have no coverage stored, and reading there would leave its rows,
        // so every part is cut to this rectangle first.
        const QRect covered(mask.origin, mask.alpha.size());
        for (const QRect& part : area.ringPixels())
            for (const QRect& piece : area.pieces(part & covered))
                fillMaskedRows(*area.image, piece, mask, colors[i]);
        ++i;
    }
    return true;
}

// The ring's counterpart of blendGrainInside(). It relies on the verdict for partly covered
// pixels, so one of the two may succeed where the other returns false. With the same `tileOrigin`
// the grain runs on unbroken from the inside into the ring.
bool blendGrainRing(const DirectArea& area, const CoverageMask& mask, const QImage& tile,
                    QPoint tileOrigin, QPainter::CompositionMode mode, double opacity) {
    if (!grainModeKnown(tile, mode) ||
        !checkGrain(area.image->format(), tile, mode, opacity).ringMatches)
        return false;
    const QRect covered(mask.origin, mask.alpha.size());
    for (const QRect& part : area.ringPixels())
        for (const QRect& piece : area.pieces(part & covered))
            grainMasked(*area.image, piece, mask, tile, tileOrigin, mode, textureOpacity(opacity));
    return true;
}

}  // namespace palomir::style::detail
