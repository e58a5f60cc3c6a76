#include "palomir/style/display_p3_to_srgb.hpp"

#include <QColorSpace>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#define PALOMIR_HAS_AVX2_PATH 1
#endif

namespace palomir::style {
namespace {

// Linear light in 16 bits (0..65535); matrix coefficients in 14 fractional
// bits. The largest sum of products stays below 2^31.
constexpr int kLinearMax = 65535;
constexpr int kMatrixBits = 14;

double decodeSRgbCurve(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double encodeSRgbCurve(double l) {
    return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

struct Tables {
    Tables() {
        for (int i = 0; i < 256; ++i) {
            toLinear[i] =
                static_cast<std::int32_t>(std::lround(decodeSRgbCurve(i / 255.0) * kLinearMax));
        }
        for (int i = 0; i <= kLinearMax; ++i) {
            toEncoded[i] = static_cast<std::uint8_t>(
                std::lround(encodeSRgbCurve(double(i) / kLinearMax) * 255.0));
        }
        // Linear Display P3 to linear sRGB; both share the D65 white, so no
        // chromatic adaptation enters.
        constexpr double m[3][3] = {{1.2249401, -0.2249404, 0.0},
                                    {-0.0420569, 1.0420571, 0.0},
                                    {-0.0196376, -0.0786361, 1.0982735}};
        for (int row = 0; row < 3; ++row) {
            int sum = 0;
            for (int col = 0; col < 3; ++col) {
                matrix[row][col] = static_cast<int>(std::lround(m[row][col] * (1 << kMatrixBits)));
                sum += matrix[row][col];
            }
            // Each row sums to one exactly, so greys stay grey and white white.
            matrix[row][row] += (1 << kMatrixBits) - sum;
        }
    }

    // 32 bits an entry, so that vector gathers read them whole.
    std::array<std::int32_t, 256> toLinear{};
    // Three bytes more than entries: a vector gather reads four bytes from
    // each entry's place and keeps the first.
    std::array<std::uint8_t, kLinearMax + 1 + 3> toEncoded{};
    int matrix[3][3]{};
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

inline std::uint32_t channel(const Tables& t, int row, int r, int g, int b) {
    const int sum = t.matrix[row][0] * r + t.matrix[row][1] * g + t.matrix[row][2] * b +
                    (1 << (kMatrixBits - 1));
    return t.toEncoded[std::clamp(sum >> kMatrixBits, 0, kLinearMax)];
}

void convertPlain(const Tables& t, QRgb* pixels, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        const QRgb p = pixels[x];
        const int r = t.toLinear[qRed(p)];
        const int g = t.toLinear[qGreen(p)];
        const int b = t.toLinear[qBlue(p)];
        pixels[x] = (p & 0xff000000u) | (channel(t, 0, r, g, b) << 16) |
                    (channel(t, 1, r, g, b) << 8) | channel(t, 2, r, g, b);
    }
}

#if defined(PALOMIR_HAS_AVX2_PATH)
// One output channel of eight pixels from their linear channels: the plain
// steps' products, rounding, shift and clamp in 32-bit lanes, then the curve
// table read by a gather.
__attribute__((target("avx2"))) inline __m256i encodeAvx2(const Tables& t, int row, __m256i r,
                                                          __m256i g, __m256i b) {
    const __m256i products =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(t.matrix[row][0]), r),
                         _mm256_mullo_epi32(_mm256_set1_epi32(t.matrix[row][1]), g));
    const __m256i sum = _mm256_add_epi32(
        products, _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(t.matrix[row][2]), b),
                                   _mm256_set1_epi32(1 << (kMatrixBits - 1))));
    const __m256i index = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_srai_epi32(sum, kMatrixBits), _mm256_setzero_si256()),
        _mm256_set1_epi32(kLinearMax));
    const __m256i encoded =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.toEncoded.data()), index, 1);
    return _mm256_and_si256(encoded, _mm256_set1_epi32(0xff));
}

// The plain conversion on eight pixels at a time; the rest the plain way.
__attribute__((target("avx2"))) void convertAvx2(const Tables& t, QRgb* pixels, std::size_t count) {
    const __m256i low = _mm256_set1_epi32(0xff);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    const int* linear = t.toLinear.data();
    std::size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        auto* at = reinterpret_cast<__m256i*>(pixels + x);
        const __m256i p = _mm256_loadu_si256(at);
        const __m256i r =
            _mm256_i32gather_epi32(linear, _mm256_and_si256(_mm256_srli_epi32(p, 16), low), 4);
        const __m256i g =
            _mm256_i32gather_epi32(linear, _mm256_and_si256(_mm256_srli_epi32(p, 8), low), 4);
        const __m256i b = _mm256_i32gather_epi32(linear, _mm256_and_si256(p, low), 4);
        __m256i out = _mm256_and_si256(p, alpha);
        out = _mm256_or_si256(out, _mm256_slli_epi32(encodeAvx2(t, 0, r, g, b), 16));
        out = _mm256_or_si256(out, _mm256_slli_epi32(encodeAvx2(t, 1, r, g, b), 8));
        out = _mm256_or_si256(out, encodeAvx2(t, 2, r, g, b));
        _mm256_storeu_si256(at, out);
    }
    convertPlain(t, pixels + x, count - x);
}
#endif

PixelPath fastestPath() {
    static const PixelPath path =
        pixelPathAvailable(PixelPath::avx2) ? PixelPath::avx2 : PixelPath::plain;
    return path;
}

}  // namespace

bool pixelPathAvailable(PixelPath path) {
    switch (path) {
        case PixelPath::plain:
            return true;
        case PixelPath::avx2:
#if defined(PALOMIR_HAS_AVX2_PATH)
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

void convertDisplayP3ToSRgbPixels(QRgb* pixels, std::size_t count, PixelPath path) {
    const Tables& t = tables();
#if defined(PALOMIR_HAS_AVX2_PATH)
    if (path == PixelPath::avx2) {
        convertAvx2(t, pixels, count);
        return;
    }
#endif
    convertPlain(t, pixels, count);
}

bool convertDisplayP3ToSRgb(QImage& image) {
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        return false;
    if (image.colorSpace() != QColorSpace(QColorSpace::DisplayP3)) return false;
    const PixelPath path = fastestPath();
    const auto width = static_cast<std::size_t>(image.width());
    const int height = image.height();
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    if (stride == static_cast<qsizetype>(width * sizeof(QRgb))) {
        // Rows without padding are one run, so few pixels fall to the tail.
        convertDisplayP3ToSRgbPixels(reinterpret_cast<QRgb*>(bits),
                                     width * static_cast<std::size_t>(height), path);
    } else {
        for (int y = 0; y < height; ++y) {
            convertDisplayP3ToSRgbPixels(reinterpret_cast<QRgb*>(bits + y * stride), width, path);
        }
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return true;
}

}  // namespace palomir::style
