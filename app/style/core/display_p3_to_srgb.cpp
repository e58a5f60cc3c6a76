#include "palomir/style/display_p3_to_srgb.hpp"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace palomir::style {
namespace {

// Linear light in 16 bits (0..65535); matrix coefficients in 14 fractional
// bits. The largest sum of products stays below 2^31.
constexpr int k_linear_max = 65535;
constexpr int k_matrix_bits = 14;

double decodeSRgbCurve(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encodeSRgbCurve(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }

struct Tables {
    Tables() {
        for (int i = 0; i < 256; ++i) {
            toLinear[i] = static_cast<std::uint16_t>(std::lround(decodeSRgbCurve(i / 255.0) * k_linear_max));
        }
        for (int i = 0; i <= k_linear_max; ++i) {
            toEncoded[i] = static_cast<std::uint8_t>(std::lround(encodeSRgbCurve(double(i) / k_linear_max) * 255.0));
        }
        // Linear Display P3 to linear sRGB; both share the D65 white, so no
        // chromatic adaptation enters.
        constexpr double m[3][3] = {{1.2249401, -0.2249404, 0.0},
                                    {-0.0420569, 1.0420571, 0.0},
                                    {-0.0196376, -0.0786361, 1.0982735}};
        for (int row = 0; row < 3; ++row) {
            int sum = 0;
            for (int col = 0; col < 3; ++col) {
                matrix[row][col] = static_cast<int>(std::lround(m[row][col] * (1 << k_matrix_bits)));
                sum += matrix[row][col];
            }
            // Each row sums to one exactly, so greys stay grey and white white.
            matrix[row][row] += (1 << k_matrix_bits) - sum;
        }
    }

    std::array<std::uint16_t, 256> toLinear{};
    std::array<std::uint8_t, k_linear_max + 1> toEncoded{};
    int matrix[3][3]{};
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

inline std::uint32_t channel(const Tables& t, int row, int r, int g, int b) {
    const int sum = t.matrix[row][0] * r + t.matrix[row][1] * g + t.matrix[row][2] * b +
                    (1 << (k_matrix_bits - 1));
    return t.toEncoded[std::clamp(sum >> k_matrix_bits, 0, k_linear_max)];
}

}  // namespace

bool convertDisplayP3ToSRgb(QImage& image) {
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) return false;
    if (image.colorSpace() != QColorSpace(QColorSpace::DisplayP3)) return false;
    const Tables& t = tables();
    const int width = image.width();
    const int height = image.height();
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            const int r = t.toLinear[qRed(p)];
            const int g = t.toLinear[qGreen(p)];
            const int b = t.toLinear[qBlue(p)];
            line[x] = (p & 0xff000000u) | (channel(t, 0, r, g, b) << 16) | (channel(t, 1, r, g, b) << 8) |
                      channel(t, 2, r, g, b);
        }
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return true;
}

}  // namespace palomir::style
