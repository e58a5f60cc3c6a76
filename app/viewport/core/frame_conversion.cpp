#include "palomir/viewport/frame_conversion.hpp"

#include <qfloat16.h>

#include <QThreadPool>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace palomir::viewport {
namespace {

using Matrix = double[3][3];

void multiply(const Matrix& a, const Matrix& b, Matrix& out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

void invert(const Matrix& m, Matrix& out) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

// RGB to XYZ of three primaries and the D65 white, all as xy chromaticities.
void toXyz(const double (&primaries)[3][2], Matrix& out) {
    const double white[2] = {0.3127, 0.3290};
    Matrix columns;
    for (int c = 0; c < 3; ++c) {
        const double x = primaries[c][0];
        const double y = primaries[c][1];
        columns[0][c] = x / y;
        columns[1][c] = 1;
        columns[2][c] = (1 - x - y) / y;
    }
    Matrix inverse;
    invert(columns, inverse);
    const double w[3] = {white[0] / white[1], 1, (1 - white[0] - white[1]) / white[1]};
    double scale[3];
    for (int r = 0; r < 3; ++r)
        scale[r] = inverse[r][0] * w[0] + inverse[r][1] * w[1] + inverse[r][2] * w[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = columns[r][c] * scale[c];
}

struct P3ToSrgb {
    Matrix m;
    P3ToSrgb() {
        const double p3[3][2] = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
        const double srgb[3][2] = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};
        Matrix p3ToXyz;
        Matrix srgbToXyz;
        Matrix xyzToSrgb;
        toXyz(p3, p3ToXyz);
        toXyz(srgb, srgbToXyz);
        invert(srgbToXyz, xyzToSrgb);
        multiply(xyzToSrgb, p3ToXyz, m);
    }
};

// Linear [0, 1] to 8-bit sRGB: steps of 1/16383 keep the table within half an
// 8-bit step of the exact curve even where it is steepest, near black.
constexpr int kTableSize = 16384;

const std::array<std::uint8_t, kTableSize>& encodingTable() {
    static const std::array<std::uint8_t, kTableSize> table = [] {
        std::array<std::uint8_t, kTableSize> t{};
        for (int i = 0; i < kTableSize; ++i) {
            const double v = static_cast<double>(i) / (kTableSize - 1);
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            t[i] = static_cast<std::uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
        }
        return t;
    }();
    return table;
}

// [0, 1] with NaN as 0.
inline float unit(float v) {
    v = v > 0 ? v : 0;
    return v < 1 ? v : 1;
}

struct Coefficients {
    float m[9];
};

// In chunks: a first loop with no table access and no branches, which the
// compiler vectorises (matrix, clip, table indices, alpha), then the lookups.
constexpr int kChunk = 64;

// What a chunk's conversion found.
constexpr int kTranslucent = 1;
constexpr int kChanged = 2;

// A version for AVX2 machines beside the default one, picked by a resolver
// that the loader runs. ThreadSanitizer instruments that resolver, and the
// loader runs it before the sanitizer's runtime is set up, so every program
// holding it crashed at once: that build keeps the default version alone.
#if defined(PALOMIR_THREAD_SANITIZER)
#define PALOMIR_CHUNK_VERSIONS
#else
#define PALOMIR_CHUNK_VERSIONS __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

// Returns kTranslucent when a pixel of the chunk is not opaque, kChanged when
// a pixel's value differs from what `out` held.
PALOMIR_CHUNK_VERSIONS int convertChunk(const float* __restrict in, int count, QRgb* __restrict out,
                                        const Coefficients& k,
                                        const std::uint8_t* __restrict table) {
    constexpr float scale = kTableSize - 1;
    alignas(64) std::int32_t red[kChunk];
    alignas(64) std::int32_t green[kChunk];
    alignas(64) std::int32_t blue[kChunk];
    alignas(64) std::int32_t alpha[kChunk];
    for (int i = 0; i < count; ++i) {
        const float a = unit(in[4 * i + 3]);
        // Colours are premultiplied: clip and encode the straight colour. A
        // clear pixel's colour is multiplied by its alpha of 0 below.
        const float inverse = 1 / (a > 0 ? a : 1);
        const float r = in[4 * i + 0] * inverse;
        const float g = in[4 * i + 1] * inverse;
        const float b = in[4 * i + 2] * inverse;
        red[i] =
            static_cast<std::int32_t>(unit(k.m[0] * r + k.m[1] * g + k.m[2] * b) * scale + 0.5f);
        green[i] =
            static_cast<std::int32_t>(unit(k.m[3] * r + k.m[4] * g + k.m[5] * b) * scale + 0.5f);
        blue[i] =
            static_cast<std::int32_t>(unit(k.m[6] * r + k.m[7] * g + k.m[8] * b) * scale + 0.5f);
        alpha[i] = static_cast<std::int32_t>(a * 255 + 0.5f);
    }
    // Kept out of the first loop, which a reduction would keep from being
    // vectorised. The old value is read where the new one is written, so
    // telling a change costs no more memory traffic.
    bool opaque = true;
    QRgb differs = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned a = static_cast<unsigned>(alpha[i]);
        unsigned r = table[red[i]];
        unsigned g = table[green[i]];
        unsigned b = table[blue[i]];
        if (a < 255) [[unlikely]] {
            opaque = false;
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
        }
        const QRgb value = (a << 24) | (r << 16) | (g << 8) | b;
        differs |= value ^ out[i];
        out[i] = value;
    }
    return (opaque ? 0 : kTranslucent) | (differs != 0 ? kChanged : 0);
}

#undef PALOMIR_CHUNK_VERSIONS

// Converts a row of `in` (half or single floats); its changed pixels, if
// any, lie in [changedFirst, changedLast) (chunk-wise, relative to the row's
// start), else changedFirst is -1. With `before`, the same row of the picture
// `out` was converted from: a chunk whose bytes equal it is left as it is.
bool convertRow(const uchar* in, const uchar* before, bool half, int width, QRgb* out,
                const Coefficients& k, const std::uint8_t* table, float* scratch, int& changedFirst,
                int& changedLast) {
    const std::size_t pixelBytes = half ? 8 : 16;
    bool opaque = true;
    changedFirst = -1;
    changedLast = -1;
    for (int x = 0; x < width; x += kChunk) {
        const int count = std::min(kChunk, width - x);
        const uchar* chunk = in + static_cast<std::size_t>(x) * pixelBytes;
        if (before && std::memcmp(chunk, before + static_cast<std::size_t>(x) * pixelBytes,
                                  static_cast<std::size_t>(count) * pixelBytes) == 0)
            continue;
        const float* floats = reinterpret_cast<const float*>(chunk);
        if (half) {
            qFloatFromFloat16(scratch, reinterpret_cast<const qfloat16*>(chunk),
                              qsizetype(count) * 4);
            floats = scratch;
        }
        const int found = convertChunk(floats, count, out + x, k, table);
        opaque &= (found & kTranslucent) == 0;
        if ((found & kChanged) != 0) {
            if (changedFirst < 0) changedFirst = x;
            changedLast = x + count;
        }
    }
    return opaque;
}

// Runs band(0 … bands−1) on the global pool and the calling thread, and
// returns when every band is done. Helpers that start late find no band left
// and touch nothing of the caller's.
void runBands(int bands, const std::function<void(int)>& band) {
    struct Shared {
        std::atomic<int> next{0};
        int count = 0;
        std::mutex mutex;
        std::condition_variable finished;
        int done = 0;
        const std::function<void(int)>* band = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    shared->count = bands;
    shared->band = &band;
    const auto drain = [shared] {
        for (;;) {
            const int b = shared->next.fetch_add(1);
            if (b >= shared->count) return;
            (*shared->band)(b);
            std::lock_guard lock(shared->mutex);
            if (++shared->done == shared->count) shared->finished.notify_all();
        }
    };
    // One helper per pool thread at most: each takes bands until none is left,
    // and every start beyond the threads would only wake one more for nothing.
    const int helpers = std::min(bands, QThreadPool::globalInstance()->maxThreadCount()) - 1;
    for (int i = 0; i < helpers; ++i) QThreadPool::globalInstance()->start(drain);
    drain();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->count; });
}

}  // namespace

const double (&displayP3ToSrgb())[3][3] {
    static const P3ToSrgb matrix;
    return matrix.m;
}

client::Result<QImage, ViewportError> wrapSurface(const palomir_surface& surface) {
    const std::uint32_t code = palomir_surface_pixel_format(&surface);
    QImage::Format format;
    std::uint64_t bytesPerPixel;
    if (code == PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT) {
        format = QImage::Format_RGBA16FPx4;
        bytesPerPixel = 8;
    } else if (code == PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT) {
        format = QImage::Format_RGBA32FPx4;
        bytesPerPixel = 16;
    } else {
        return ViewportError::unsupportedSurfaceFormat(code);
    }
    const std::uint64_t width = palomir_surface_width(&surface);
    const std::uint64_t height = palomir_surface_height(&surface);
    const std::uint64_t bytesPerRow = palomir_surface_bytes_per_row(&surface);
    const void* base = palomir_surface_base(&surface);
    if (base == nullptr || base == MAP_FAILED || width == 0 || height == 0 ||
        bytesPerRow < width * bytesPerPixel || bytesPerRow % bytesPerPixel != 0 ||
        palomir_surface_size(&surface) / height < bytesPerRow || width > INT32_MAX ||
        height > INT32_MAX || bytesPerRow > INT32_MAX)
        return ViewportError::frameTextureUnavailable();
    return QImage(static_cast<const uchar*>(base), static_cast<int>(width),
                  static_cast<int>(height), static_cast<qsizetype>(bytesPerRow), format);
}

QImage convertForDisplay(const QImage& picture, QImage reuse) {
    const bool half = picture.format() == QImage::Format_RGBA16FPx4;
    if (!half && picture.format() != QImage::Format_RGBA32FPx4)
        return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage result;
    if (reuse.size() == picture.size() && reuse.format() == QImage::Format_ARGB32_Premultiplied &&
        reuse.isDetached())
        result = std::move(reuse);
    else
        result = QImage(picture.width(), picture.height(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) return result;
    convertColumnsForDisplay(picture, result, 0, picture.width());
    return result;
}

bool convertColumnsForDisplay(const QImage& picture, QImage& result, int first, int last,
                              QRegion* changed, const QImage* convertedFrom) {
    const bool half = picture.format() == QImage::Format_RGBA16FPx4;
    if (!half && picture.format() != QImage::Format_RGBA32FPx4) {
        result = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return !result.isNull() && !picture.hasAlphaChannel();
    }
    first = std::clamp(first, 0, picture.width());
    last = std::clamp(last, first, picture.width());
    const int width = last - first;
    const int height = picture.height();
    if (result.size() != picture.size() || result.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (width == 0) return true;
    const double(&m)[3][3] = displayP3ToSrgb();
    Coefficients k;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) k.m[r * 3 + c] = static_cast<float>(m[r][c]);
    const std::uint8_t* table = encodingTable().data();
    const uchar* source = picture.constBits();
    const qsizetype sourceStride = picture.bytesPerLine();
    const qsizetype pixelBytes = half ? 8 : 16;
    uchar* target = result.bits();
    const qsizetype targetStride = result.bytesPerLine();
    // The picture the result holds the conversion of, when it can be read so.
    const bool comparable = convertedFrom && convertedFrom->size() == picture.size() &&
                            convertedFrom->format() == picture.format() &&
                            convertedFrom->constBits() != picture.constBits();
    const uchar* earlier = comparable ? convertedFrom->constBits() : nullptr;
    const qsizetype earlierStride = comparable ? convertedFrom->bytesPerLine() : 0;

    // Bands of at least 16 rows, a few per thread so that a busy helper does
    // not hold up the rest.
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const int bands = std::clamp(height / 16, 1, threads * 4);
    std::atomic<bool> translucent{false};
    // Each band's changed strips, gathered into the region once all are done.
    std::vector<std::vector<QRect>> strips(changed ? static_cast<std::size_t>(bands) : 0);
    runBands(bands, [&](int band) {
        const int top = static_cast<int>(static_cast<qint64>(height) * band / bands);
        const int bottom = static_cast<int>(static_cast<qint64>(height) * (band + 1) / bands);
        alignas(64) float scratch[kChunk * 4];
        bool opaque = true;
        // The strip of up to kStripRows rows being gathered: the rows and
        // columns of its changes.
        constexpr int kStripRows = 16;
        int stripLeft = -1;
        int stripRight = -1;
        int stripTop = -1;
        int stripBottom = -1;
        const auto endStrip = [&] {
            if (changed && stripLeft >= 0) {
                strips[static_cast<std::size_t>(band)].emplace_back(
                    QPoint(first + stripLeft, stripTop),
                    QPoint(first + stripRight - 1, stripBottom));
            }
            stripLeft = -1;
            stripRight = -1;
            stripTop = -1;
            stripBottom = -1;
        };
        for (int y = top; y < bottom; ++y) {
            if (y > top && y % kStripRows == 0) endStrip();
            const uchar* in = source + y * sourceStride + first * pixelBytes;
            const uchar* before =
                earlier ? earlier + y * earlierStride + first * pixelBytes : nullptr;
            int changedFirst = -1;
            int changedLast = -1;
            opaque &= convertRow(in, before, half, width,
                                 reinterpret_cast<QRgb*>(target + y * targetStride) + first, k,
                                 table, scratch, changedFirst, changedLast);
            if (changedFirst >= 0) {
                stripLeft = stripLeft < 0 ? changedFirst : std::min(stripLeft, changedFirst);
                stripRight = std::max(stripRight, changedLast);
                if (stripTop < 0) stripTop = y;
                stripBottom = y;
            }
        }
        endStrip();
        if (!opaque) translucent.store(true, std::memory_order_relaxed);
    });
    if (changed) {
        for (const std::vector<QRect>& band : strips)
            for (const QRect& strip : band) *changed += strip;
    }
    return !translucent.load(std::memory_order_relaxed);
}

}  // namespace palomir::viewport
