#include "palomir/color/lut_transfer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "palomir/foundation/check.hpp"

namespace palomir::color {
namespace {

// The encoding side takes its logarithms through log2, as the kernels do.
float log10_of(float v) { return std::log2(v) * 0.30103f; }
float ln_of(float v) { return std::log2(v) * 0.6931472f; }
float ten_to(float v) { return std::pow(10.0f, v); }

// Each curve: the break point of encode belongs to the side its published
// formula states ("up to" and "from" include it); on the decode side it belongs
// to the linear formula for sRGB, ACEScct, LogC3 and DaVinci and to the
// logarithmic one for S-Log3, F-Log, F-Log2 and N-Log.
struct Srgb {
    static float encode(float x) {
        x = std::max(x, 0.0f);
        return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    }
    static float decode(float v) {
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
};

struct Gamma24 {
    static float encode(float x) { return std::pow(std::max(x, 0.0f), 1.0f / 2.4f); }
    static float decode(float v) { return std::pow(std::max(v, 0.0f), 2.4f); }
};

struct Acescct {
    static float encode(float x) {
        return x <= 0.0078125f ? 10.540237f * x + 0.07290553f : (std::log2(x) + 9.72f) / 17.52f;
    }
    static float decode(float v) {
        return v <= 0.15525115f ? (v - 0.07290553f) / 10.540237f : std::exp2(v * 17.52f - 9.72f);
    }
};

struct ArriLogC3 {
    static float encode(float x) {
        return x > 0.010591f ? 0.24719f * log10_of(5.555556f * x + 0.052272f) + 0.385537f
                             : 5.367655f * x + 0.092809f;
    }
    static float decode(float v) {
        return v <= 0.14965783f ? (v - 0.092809f) / 5.367655f
                                : (ten_to((v - 0.385537f) / 0.24719f) - 0.052272f) / 5.555556f;
    }
};

struct SonySlog3 {
    static float encode(float x) {
        return x >= 0.01125f ? (420.0f + 261.5f * log10_of((x + 0.01f) / 0.19f)) / 1023.0f
                             : (76.2103f * x / 0.01125f + 95.0f) / 1023.0f;
    }
    static float decode(float v) {
        return v >= 0.16736099f ? ten_to((v * 1023.0f - 420.0f) / 261.5f) * 0.19f - 0.01f
                                : (v * 1023.0f - 95.0f) * 0.01125f / 76.2103f;
    }
};

struct FujifilmFlog {
    static float encode(float x) {
        return x >= 0.00089f ? 0.344676f * log10_of(0.555556f * x + 0.009468f) + 0.790453f
                             : 8.735631f * x + 0.092864f;
    }
    static float decode(float v) {
        return v >= 0.10053778f ? (ten_to((v - 0.790453f) / 0.344676f) - 0.009468f) / 0.555556f
                                : (v - 0.092864f) / 8.735631f;
    }
};

struct FujifilmFlog2 {
    static float encode(float x) {
        return x >= 0.000889f ? 0.245281f * log10_of(5.555556f * x + 0.064829f) + 0.384316f
                              : 8.799461f * x + 0.092864f;
    }
    static float decode(float v) {
        return v >= 0.100686684f ? (ten_to((v - 0.384316f) / 0.245281f) - 0.064829f) / 5.555556f
                                 : (v - 0.092864f) / 8.799461f;
    }
};

struct NikonNlog {
    static float encode(float x) {
        if (x < 0.328f) {
            const float shifted = x + 0.0075f;
            return shifted > 0.0f ? 0.6353861f * std::cbrt(shifted) : 0.0f;
        }
        return 0.14662756f * ln_of(x) + 0.6050831f;
    }
    static float decode(float v) {
        if (v >= 0.44183773f) {
            return std::exp((v - 0.6050831f) / 0.14662756f);
        }
        const float r = v / 0.6353861f;
        return r * r * r - 0.0075f;
    }
};

struct DavinciIntermediate {
    static float encode(float x) {
        return x <= 0.00262409f ? 10.444268f * x : (std::log2(x + 0.0075f) + 7.0f) * 0.07329248f;
    }
    static float decode(float v) {
        return v <= 0.02740668f ? v / 10.444268f : std::exp2(v / 0.07329248f - 7.0f) - 0.0075f;
    }
};

// Calls `use` with the curve type of `transfer`, so that loops over values
// are compiled once per curve with the curve inlined.
template <typename Use>
decltype(auto) with_curve(LutTransfer transfer, Use&& use) {
    PALOMIR_CHECK(transfer <= LutTransfer::davinci_intermediate,
                  "every LutTransfer value has a curve");
    switch (transfer) {
        case LutTransfer::srgb:
            return use(Srgb{});
        case LutTransfer::gamma_2_4:
            return use(Gamma24{});
        case LutTransfer::acescct:
            return use(Acescct{});
        case LutTransfer::arri_logc3:
            return use(ArriLogC3{});
        case LutTransfer::sony_slog3:
            return use(SonySlog3{});
        case LutTransfer::fujifilm_flog:
            return use(FujifilmFlog{});
        case LutTransfer::fujifilm_flog2:
            return use(FujifilmFlog2{});
        case LutTransfer::nikon_nlog:
            return use(NikonNlog{});
        case LutTransfer::davinci_intermediate:
            break;
    }
    return use(DavinciIntermediate{});
}

void check_lengths(std::size_t inputs, std::size_t outputs) {
    PALOMIR_CHECK(inputs == outputs, "a curve writes one output per input");
}

}  // namespace

float encode_lut_transfer(LutTransfer transfer, float linear) {
    return with_curve(transfer, [&](auto curve) { return decltype(curve)::encode(linear); });
}

float decode_lut_transfer(LutTransfer transfer, float code) {
    return with_curve(transfer, [&](auto curve) { return decltype(curve)::decode(code); });
}

void encode_lut_transfer(LutTransfer transfer, std::span<const float> linear,
                         std::span<float> codes) {
    check_lengths(linear.size(), codes.size());
    with_curve(transfer, [&](auto curve) {
        std::transform(linear.begin(), linear.end(), codes.begin(), decltype(curve)::encode);
    });
}

void decode_lut_transfer(LutTransfer transfer, std::span<const float> codes,
                         std::span<float> linear) {
    check_lengths(codes.size(), linear.size());
    with_curve(transfer, [&](auto curve) {
        std::transform(codes.begin(), codes.end(), linear.begin(), decltype(curve)::decode);
    });
}

}  // namespace palomir::color
