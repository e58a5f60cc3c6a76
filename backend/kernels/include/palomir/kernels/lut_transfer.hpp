#pragma once

// The transfer curves of the LUT encodings on a vector of values at once: encoding
// takes linear values to code values, decoding is its inverse. Shared by the
// lookup-table kernels and by the colour mathematics' curve functions, so the
// CPU path and the GPU path compute the same bits. Logarithms and powers go
// through fastmath (errors stated there); divisions by constants are
// multiplications by their reciprocals; both formulas of a curve are
// evaluated and the one its break point chooses is kept.
//
// Curve numbers are those of color::LutTransfer: 0 sRGB, 1 gamma 2.4,
// 2 ACEScct, 3 ARRI LogC3 (EI 800), 4 S-Log3, 5 F-Log, 6 F-Log2, 7 N-Log,
// 8 DaVinci Intermediate.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "palomir/kernels/fastmath.hpp"

namespace palomir::kernels {

namespace lut_transfer {

using fastmath::Lanes;
using fastmath::select;
using fastmath::splat;

inline Lanes log10_of(Lanes v) { return fastmath::log2(v) * 0.30103f; }
inline Lanes ln_of(Lanes v) { return fastmath::log2(v) * 0.6931472f; }
inline Lanes ten_to(Lanes v) { return fastmath::exp2(v * 3.32192809f); }
inline Lanes nonnegative(Lanes v) { return fastmath::max(v, splat(0.0f)); }

// The break point of encode belongs to the side its published formula states
// ("up to" and "from" include it); on the decode side it belongs to the linear
// formula for sRGB, ACEScct, LogC3 and DaVinci and to the logarithmic one for
// S-Log3, F-Log, F-Log2 and N-Log.
struct Srgb {
    static Lanes encode(Lanes x) {
        x = nonnegative(x);
        return select(x <= 0.0031308f, 12.92f * x, 1.055f * fastmath::pow(x, 1.0f / 2.4f) - 0.055f);
    }
    static Lanes decode(Lanes v) {
        return select(v <= 0.04045f, v * (1.0f / 12.92f),
                      fastmath::pow(nonnegative((v + 0.055f) * (1.0f / 1.055f)), 2.4f));
    }
};

struct Gamma24 {
    static Lanes encode(Lanes x) { return fastmath::pow(nonnegative(x), 1.0f / 2.4f); }
    static Lanes decode(Lanes v) { return fastmath::pow(nonnegative(v), 2.4f); }
};

struct Acescct {
    static Lanes encode(Lanes x) {
        return select(x <= 0.0078125f, 10.540237f * x + 0.07290553f,
                      (fastmath::log2(x) + 9.72f) * (1.0f / 17.52f));
    }
    static Lanes decode(Lanes v) {
        return select(v <= 0.15525115f, (v - 0.07290553f) * (1.0f / 10.540237f),
                      fastmath::exp2(v * 17.52f - 9.72f));
    }
};

struct ArriLogC3 {
    static Lanes encode(Lanes x) {
        return select(x > 0.010591f, 0.24719f * log10_of(5.555556f * x + 0.052272f) + 0.385537f,
                      5.367655f * x + 0.092809f);
    }
    static Lanes decode(Lanes v) {
        return select(
            v <= 0.14965783f, (v - 0.092809f) * (1.0f / 5.367655f),
            (ten_to((v - 0.385537f) * (1.0f / 0.24719f)) - 0.052272f) * (1.0f / 5.555556f));
    }
};

struct SonySlog3 {
    static Lanes encode(Lanes x) {
        return select(x >= 0.01125f,
                      (420.0f + 261.5f * log10_of((x + 0.01f) * (1.0f / 0.19f))) * (1.0f / 1023.0f),
                      (76.2103f * x * (1.0f / 0.01125f) + 95.0f) * (1.0f / 1023.0f));
    }
    static Lanes decode(Lanes v) {
        return select(v >= 0.16736099f,
                      ten_to((v * 1023.0f - 420.0f) * (1.0f / 261.5f)) * 0.19f - 0.01f,
                      (v * 1023.0f - 95.0f) * 0.01125f * (1.0f / 76.2103f));
    }
};

struct FujifilmFlog {
    static Lanes encode(Lanes x) {
        return select(x >= 0.00089f, 0.344676f * log10_of(0.555556f * x + 0.009468f) + 0.790453f,
                      8.735631f * x + 0.092864f);
    }
    static Lanes decode(Lanes v) {
        return select(
            v >= 0.10053778f,
            (ten_to((v - 0.790453f) * (1.0f / 0.344676f)) - 0.009468f) * (1.0f / 0.555556f),
            (v - 0.092864f) * (1.0f / 8.735631f));
    }
};

struct FujifilmFlog2 {
    static Lanes encode(Lanes x) {
        return select(x >= 0.000889f, 0.245281f * log10_of(5.555556f * x + 0.064829f) + 0.384316f,
                      8.799461f * x + 0.092864f);
    }
    static Lanes decode(Lanes v) {
        return select(
            v >= 0.100686684f,
            (ten_to((v - 0.384316f) * (1.0f / 0.245281f)) - 0.064829f) * (1.0f / 5.555556f),
            (v - 0.092864f) * (1.0f / 8.799461f));
    }
};

struct NikonNlog {
    static Lanes encode(Lanes x) {
        const Lanes shifted = x + 0.0075f;
        // The cube root of a positive value, 0 at or below the offset.
        const Lanes root =
            select(shifted > 0.0f, 0.6353861f * fastmath::pow(shifted, 1.0f / 3.0f), splat(0.0f));
        return select(x < 0.328f, root, 0.14662756f * ln_of(x) + 0.6050831f);
    }
    static Lanes decode(Lanes v) {
        const Lanes r = v * (1.0f / 0.6353861f);
        return select(v >= 0.44183773f, fastmath::exp((v - 0.6050831f) * (1.0f / 0.14662756f)),
                      r * r * r - 0.0075f);
    }
};

struct DavinciIntermediate {
    static Lanes encode(Lanes x) {
        return select(x <= 0.00262409f, 10.444268f * x,
                      (fastmath::log2(x + 0.0075f) + 7.0f) * 0.07329248f);
    }
    static Lanes decode(Lanes v) {
        return select(v <= 0.02740668f, v * (1.0f / 10.444268f),
                      fastmath::exp2(v * (1.0f / 0.07329248f) - 7.0f) - 0.0075f);
    }
};

// `count` values of `in` through Curve::encode (or decode) into `out`, four
// at a time; `in` and `out` may be the same values.
template <typename Curve, bool Encode>
void apply(const float* in, float* out, std::size_t count) {
    std::size_t i = 0;
    for (; i + fastmath::k_lanes <= count; i += fastmath::k_lanes) {
        Lanes v;
        std::memcpy(&v, in + i, sizeof v);
        v = Encode ? Curve::encode(v) : Curve::decode(v);
        std::memcpy(out + i, &v, sizeof v);
    }
    if (i < count) {
        Lanes v = splat(0.0f);
        std::memcpy(&v, in + i, (count - i) * sizeof(float));
        v = Encode ? Curve::encode(v) : Curve::decode(v);
        std::memcpy(out + i, &v, (count - i) * sizeof(float));
    }
}

}  // namespace lut_transfer

// Calls use(Curve{}) with the curve of `transfer` (0 to 8); false for any
// other number.
template <typename Use>
bool with_lut_transfer(std::uint32_t transfer, Use&& use) {
    switch (transfer) {
        case 0:
            use(lut_transfer::Srgb{});
            return true;
        case 1:
            use(lut_transfer::Gamma24{});
            return true;
        case 2:
            use(lut_transfer::Acescct{});
            return true;
        case 3:
            use(lut_transfer::ArriLogC3{});
            return true;
        case 4:
            use(lut_transfer::SonySlog3{});
            return true;
        case 5:
            use(lut_transfer::FujifilmFlog{});
            return true;
        case 6:
            use(lut_transfer::FujifilmFlog2{});
            return true;
        case 7:
            use(lut_transfer::NikonNlog{});
            return true;
        case 8:
            use(lut_transfer::DavinciIntermediate{});
            return true;
        default:
            return false;
    }
}

}  // namespace palomir::kernels
