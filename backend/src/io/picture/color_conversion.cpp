/*
 * Converts rows of decoded samples to linear RGB floats with premultiplied alpha in a chosen set
 * of primaries, and builds the ICC profiles for written pictures, both with the help of Little
 * CMS. make_linear_converter settles on a source profile, then tries the table path for integer
 * samples with a simple profile, and otherwise sets up a floating-point transform. Either way the
 * caller gets a LinearConverter that works row by row. The converters keep row buffers as members,
 * so one of them must not be used by two threads at once. Profiles, curves and transforms are held
 * by owning pointers, so early returns release them.
 */
#include "picture/color_conversion.hpp"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "palomir/foundation/check.hpp"
#include "picture/half_float.hpp"

namespace palomir::io::detail {
namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

struct CurveDeleter {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

// The white of every profile built for output, and the default for sources that state none.
constexpr color::Chromaticity k_d65{0.3127, 0.3290};

Curve make_curve(const ToneCurve& curve) {
    switch (curve.kind) {
        case ToneCurve::Kind::srgb: {
            // Type 4 takes g, a, b, c and d and computes (a·x + b)^g from d upwards and c·x below
            // it, that is, from the stored value to linear light. A stored 0.5 becomes ((0.5 +
            // 0.055) / 1.055)^2.4, about 0.214, while 0.04 lies below 0.04045 and becomes 0.04 /
            // 12.92, about 0.0031.
            const double p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
            return Curve(cmsBuildParametricToneCurve(nullptr, 4, p));
        }
        case ToneCurve::Kind::bt709: {
            const double p[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};
            return Curve(cmsBuildParametricToneCurve(nullptr, 4, p));
        }
        case ToneCurve::Kind::gamma:
            return Curve(cmsBuildGamma(nullptr, curve.gamma));
        case ToneCurve::Kind::linear:
            return Curve(cmsBuildGamma(nullptr, 1.0));
    }
    return nullptr;
}

// A failed allocation is not an error: the profile just keeps the description it has. cmsWriteTag
// stores its own copy, so the text object is freed here.
void describe_profile(cmsHPROFILE profile, const char* text) {
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    if (description == nullptr) return;
    cmsMLUsetASCII(description, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
}

// Null when the curve or the profile cannot be created. The three channels share one curve; the
// profile keeps its own copy, so the curve can be freed on return.
Profile rgb_profile(const color::Primaries& primaries, const color::Chromaticity& white,
                    const ToneCurve& tone, const char* description) {
    const Curve curve = make_curve(tone);
    if (!curve) return nullptr;
    const cmsCIExyY white_point{white.x, white.y, 1.0};
    const cmsCIExyYTRIPLE points{{primaries.red.x, primaries.red.y, 1.0},
                                 {primaries.green.x, primaries.green.y, 1.0},
                                 {primaries.blue.x, primaries.blue.y, 1.0}};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    Profile profile(cmsCreateRGBProfile(&white_point, &points, curves));
    if (profile && description != nullptr) describe_profile(profile.get(), description);
    return profile;
}

Profile grey_profile(const color::Chromaticity& white, const ToneCurve& tone) {
    const Curve curve = make_curve(tone);
    if (!curve) return nullptr;
    const cmsCIExyY white_point{white.x, white.y, 1.0};
    return Profile(cmsCreateGrayProfile(&white_point, curve.get()));
}

// The first call, without a buffer, only reports the size; the second writes the bytes. A failure
// gives an empty vector, so callers must take an empty result as no profile.
std::vector<std::uint8_t> saved(const Profile& profile) {
    if (!profile) return {};
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    // Little CMS stamps profiles with the time they were made; a fixed date
    // keeps written pictures byte for byte the same from run to run.
    constexpr std::uint8_t k_fixed_date[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    // The ICC header keeps its creation time in the twelve bytes from offset 24, hence the test
    // for 24 + 12 = 36 bytes.
    if (bytes.size() >= 36) std::memcpy(bytes.data() + 24, k_fixed_date, sizeof k_fixed_date);
    return bytes;
}

struct ColorDefinition {
    color::Primaries primaries;
    ToneCurve curve;
    const char* description;
};

ColorDefinition definition_of(PictureColor color) {
    const ToneCurve srgb{ToneCurve::Kind::srgb};
    const ToneCurve linear{ToneCurve::Kind::linear};
    switch (color) {
        case PictureColor::srgb:
            return {color::k_srgb_primaries, srgb, "sRGB"};
        case PictureColor::display_p3:
            return {color::k_display_p3_primaries, srgb, "Display P3"};
        case PictureColor::adobe_rgb:
            return {color::k_adobe_rgb_primaries,
                    {ToneCurve::Kind::gamma, 563.0 / 256.0},
                    "Adobe RGB (1998)"};
        // Rec. 2020 primaries are paired with the sRGB curve, so pixels written with this profile
        // must be encoded with that curve as well.
        case PictureColor::rec2020:
            return {color::k_rec2020_primaries, srgb, "Rec. 2020"};
        case PictureColor::linear_srgb:
            return {color::k_srgb_primaries, linear, "Linear sRGB"};
        case PictureColor::linear_display_p3:
            return {color::k_display_p3_primaries, linear, "Linear Display P3"};
        case PictureColor::linear_rec2020:
            return {color::k_rec2020_primaries, linear, "Linear Rec. 2020"};
    }
    PALOMIR_CHECK(false, "every PictureColor has a colour space");
    return {};
}

cmsColorSpaceSignature signature_of(ColorModel model) {
    switch (model) {
        case ColorModel::grey:
            return cmsSigGrayData;
        case ColorModel::rgb:
            return cmsSigRgbData;
        case ColorModel::cmyk:
            return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

// The profile of the stored values: the embedded one when it is readable and
// fits the colour model, else one built from what the file states, else the
// defaults. Null only for CMYK without a usable profile.
Profile input_profile(const PixelLayout& layout, const ColorDescription& color) {
    if (!color.icc.empty()) {
        Profile embedded(cmsOpenProfileFromMem(color.icc.data(),
                                               static_cast<cmsUInt32Number>(color.icc.size())));
        // A profile for another colour model, such as a CMYK profile in an RGB picture, would make
        // the transform misread the channels; it is dropped and the file's other statements are
        // used instead.
        if (embedded && cmsGetColorSpace(embedded.get()) == signature_of(layout.model) &&
            cmsGetPCS(embedded.get()) != 0) {
            return embedded;
        }
    }
    // Each missing statement is replaced on its own: a file that gives primaries but no curve
    // keeps its primaries and gets the sRGB curve.
    const ToneCurve curve = color.curve.value_or(ToneCurve{ToneCurve::Kind::srgb});
    const color::Chromaticity white = color.white.value_or(k_d65);
    switch (layout.model) {
        case ColorModel::grey:
            return grey_profile(white, curve);
        case ColorModel::rgb:
            return rgb_profile(color.primaries.value_or(color::k_srgb_primaries), white, curve,
                               nullptr);
        case ColorModel::cmyk:
            return nullptr;
    }
    return nullptr;
}

// `index` counts samples, not bytes. Integers are scaled so that the largest value becomes 1.0,
// while float samples pass unscaled and may lie outside 0 to 1. The copies through memcpy allow
// for rows that are not aligned to the sample size.
float sample_at(const std::byte* row, std::size_t index, SampleKind kind) {
    switch (kind) {
        case SampleKind::u8:
            return static_cast<float>(std::to_integer<std::uint8_t>(row[index])) / 255.0f;
        case SampleKind::u16: {
            std::uint16_t value = 0;
            std::memcpy(&value, row + index * 2, 2);
            return static_cast<float>(value) / 65535.0f;
        }
        case SampleKind::f16: {
            std::uint16_t value = 0;
            std::memcpy(&value, row + index * 2, 2);
            return float_from_half(value);
        }
        case SampleKind::f32: {
            float value = 0.0f;
            std::memcpy(&value, row + index * 4, 4);
            return value;
        }
    }
    return 0.0f;
}

// Integer samples through one table a channel and a matrix: what Little CMS
// computes for a matrix-shaper profile, without its per-pixel cost.
class TableConverter final : public LinearConverter {
  public:
    // Each table in use needs an entry for every value a sample can take, 256 or 65536, because
    // run indexes without a bounds check. For grey only the first table is filled.
    TableConverter(const PixelLayout& layout, std::array<std::vector<float>, 3> tables,
                   std::array<float, 9> matrix)
        : layout_(layout), tables_(std::move(tables)), matrix_(matrix) {}

    // Any kind but u8 is read as 16 bits here, so the class may be built only for u8 and u16;
    // table_converter sees to that.
    void convert(const std::byte* row, float* rgba) override {
        if (layout_.kind == SampleKind::u8) {
            run(reinterpret_cast<const std::uint8_t*>(row), rgba, 1.0f / 255.0f);
        } else {
            // Rows of 16-bit samples may start at any byte.
            scratch_.resize(std::size_t{layout_.width} * layout_.channels());
            std::memcpy(scratch_.data(), row, scratch_.size() * 2);
            run(scratch_.data(), rgba, 1.0f / 65535.0f);
        }
    }

  private:
    template <typename T>
    void run(const T* samples, float* rgba, float alpha_scale) const {
        const std::uint32_t channels = layout_.channels();
        const bool grey = layout_.model == ColorModel::grey;
        // Grey reads its one sample through the first table three times; the matrix then has just
        // its first column set, so the other two products add nothing.
        const float* t0 = tables_[0].data();
        const float* t1 = tables_[grey ? 0 : 1].data();
        const float* t2 = tables_[grey ? 0 : 2].data();
        const std::uint32_t green = grey ? 0 : 1;
        const std::uint32_t blue = grey ? 0 : 2;
        const std::uint32_t alpha = grey ? 1 : 3;
        const float* m = matrix_.data();
        for (std::uint32_t x = 0; x < layout_.width; ++x) {
            const T* s = samples + std::size_t{x} * channels;
            const float r = t0[s[0]];
            const float g = t1[s[green]];
            const float b = t2[s[blue]];
            const float a = layout_.alpha ? static_cast<float>(s[alpha]) * alpha_scale : 1.0f;
            float* out = rgba + std::size_t{x} * 4;
            // The colours are multiplied by alpha only after the curve and the matrix, since the
            // curves hold for unpremultiplied values.
            out[0] = (m[0] * r + m[1] * g + m[2] * b) * a;
            out[1] = (m[3] * r + m[4] * g + m[5] * b) * a;
            out[2] = (m[6] * r + m[7] * g + m[8] * b) * a;
            out[3] = a;
        }
    }

    PixelLayout layout_;
    std::array<std::vector<float>, 3> tables_;
    std::array<float, 9> matrix_;
    std::vector<std::uint16_t> scratch_;
};

// Everything else through a floating-point Little CMS transform: samples are
// normalised to floats (and un-premultiplied) first, so one transform format
// serves every sample kind.
class TransformConverter final : public LinearConverter {
  public:
    TransformConverter(const PixelLayout& layout, Transform transform, bool naive_cmyk)
        : layout_(layout), transform_(std::move(transform)), naive_cmyk_(naive_cmyk) {
        const std::size_t inputs = naive_cmyk_ ? 3 : layout_.color_channels();
        input_.resize(std::size_t{layout_.width} * inputs);
        output_.resize(std::size_t{layout_.width} * 3);
        alpha_.resize(layout_.width);
    }

    void convert(const std::byte* row, float* rgba) override {
        const std::uint32_t channels = layout_.channels();
        const std::uint32_t colors = layout_.color_channels();
        for (std::uint32_t x = 0; x < layout_.width; ++x) {
            const std::size_t base = std::size_t{x} * channels;
            const float a = layout_.alpha ? sample_at(row, base + colors, layout_.kind) : 1.0f;
            alpha_[x] = a;
            // The curves apply to unpremultiplied colour: a stored 0.25 at alpha 0.5 becomes 0.5.
            // Alpha 0 maps to factor 0 to avoid dividing by zero, and the pixel ends as zero
            // anyway when alpha is multiplied back in.
            const float unpremultiply =
                layout_.alpha_premultiplied ? (a > 0.0f ? 1.0f / a : 0.0f) : 1.0f;
            float values[4] = {};
            for (std::uint32_t c = 0; c < colors; ++c) {
                values[c] = sample_at(row, base + c, layout_.kind) * unpremultiply;
                if (layout_.model == ColorModel::cmyk && layout_.inverted_cmyk) {
                    // After this step 1 means full ink for either way of storing it, which the
                    // formulas below rely on.
                    values[c] = 1.0f - values[c];
                }
            }
            if (naive_cmyk_) {
                // Without a profile, ink is taken as plain absorption: cyan 0.2 and black 0.5 give
                // red (1 - 0.2) · (1 - 0.5) = 0.4, which the transform then reads as an sRGB
                // value.
                const float k = 1.0f - values[3];
                for (std::uint32_t c = 0; c < 3; ++c) {
                    input_[std::size_t{x} * 3 + c] = (1.0f - values[c]) * k;
                }
            } else if (layout_.model == ColorModel::cmyk) {
                // Little CMS takes floating-point ink as percentages.
                for (std::uint32_t c = 0; c < 4; ++c)
                    input_[std::size_t{x} * 4 + c] = values[c] * 100.0f;
            } else {
                std::copy(values, values + colors, input_.begin() + std::ptrdiff_t(x) * colors);
            }
        }
        cmsDoTransform(transform_.get(), input_.data(), output_.data(), layout_.width);
        for (std::uint32_t x = 0; x < layout_.width; ++x) {
            const float a = alpha_[x];
            float* out = rgba + std::size_t{x} * 4;
            out[0] = output_[std::size_t{x} * 3 + 0] * a;
            out[1] = output_[std::size_t{x} * 3 + 1] * a;
            out[2] = output_[std::size_t{x} * 3 + 2] * a;
            out[3] = a;
        }
    }

  private:
    PixelLayout layout_;
    Transform transform_;
    bool naive_cmyk_;
    std::vector<float> input_;
    std::vector<float> output_;
    std::vector<float> alpha_;
};

cmsUInt32Number float_format(ColorModel model) {
    switch (model) {
        case ColorModel::grey:
            return TYPE_GRAY_FLT;
        case ColorModel::rgb:
            return TYPE_RGB_FLT;
        case ColorModel::cmyk:
            return TYPE_CMYK_FLT;
    }
    return TYPE_RGB_FLT;
}

// A transform does not need its profiles once it exists, so the caller may close them. The flag
// turns off Little CMS's one-pixel cache.
Transform float_transform(cmsHPROFILE input, ColorModel model, cmsHPROFILE output) {
    return Transform(cmsCreateTransformTHR(nullptr, input, float_format(model), output,
                                           TYPE_RGB_FLT, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
}

// Each colorant is a column, so the matrix takes linear RGB to the profile's XYZ connection space.
// The tags stay owned by the profile; their numbers are copied out. A profile without all three,
// such as a grey one, gives nullopt.
std::optional<color::Matrix3> colorants_of(cmsHPROFILE profile) {
    const auto* red = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigRedColorantTag));
    const auto* green = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigGreenColorantTag));
    const auto* blue = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigBlueColorantTag));
    if (red == nullptr || green == nullptr || blue == nullptr) return std::nullopt;
    return color::Matrix3{{red->X, green->X, blue->X,  //
                           red->Y, green->Y, blue->Y,  //
                           red->Z, green->Z, blue->Z}};
}

// The table path, when the profile is a plain matrix-shaper one and the
// samples are integers without premultiplied alpha.
std::unique_ptr<LinearConverter> table_converter(const PixelLayout& layout, cmsHPROFILE input,
                                                 cmsHPROFILE output) {
    if (layout.kind != SampleKind::u8 && layout.kind != SampleKind::u16) return nullptr;
    // Premultiplied colour would have to be divided by alpha before the curve, and the quotient is
    // no longer an integer that can index a table.
    if (layout.alpha_premultiplied || layout.model == ColorModel::cmyk) return nullptr;
    // A profile may carry lookup tables besides its matrix; Little CMS then uses the tables, so
    // the shortcut would give other colours.
    if (!cmsIsMatrixShaper(input) || cmsIsCLUT(input, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)) {
        return nullptr;
    }
    const bool grey = layout.model == ColorModel::grey;
    const cmsTagSignature curve_tags[3] = {grey ? cmsSigGrayTRCTag : cmsSigRedTRCTag,
                                           cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const std::size_t entries = layout.kind == SampleKind::u8 ? 256 : 65536;
    std::array<std::vector<float>, 3> tables;
    for (std::size_t c = 0; c < (grey ? 1u : 3u); ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(input, curve_tags[c]));
        if (curve == nullptr) return nullptr;
        tables[c].resize(entries);
        for (std::size_t i = 0; i < entries; ++i) {
            // The index is scaled to 0 to 1 by the largest value, so for u8 entry 255 is the curve
            // at exactly 1.0 and entry 0 the curve at 0.0.
            tables[c][i] = cmsEvalToneCurveFloat(
                curve, static_cast<cmsFloat32Number>(static_cast<double>(i) / (entries - 1)));
        }
    }
    std::array<float, 9> matrix{};
    if (grey) {
        // Grey maps to the PCS white scaled by its luminance; where that white
        // lands in the target is what Little CMS reports for full white.
        const Transform white = float_transform(input, ColorModel::grey, output);
        if (!white) return nullptr;
        const float one = 1.0f;
        float rgb[3] = {};
        cmsDoTransform(white.get(), &one, rgb, 1);
        // The table already contains the curve's value at white, so it is divided out: with a
        // curve that ends at 0.5 and a white of 1.0 the column becomes 2, and full white gives 0.5
        // · 2 = 1.0.
        const float linear_one = tables[0].back();
        if (!(linear_one > 0.0f)) return nullptr;
        for (std::size_t c = 0; c < 3; ++c) matrix[c * 3] = rgb[c] / linear_one;
    } else {
        const std::optional<color::Matrix3> source = colorants_of(input);
        const std::optional<color::Matrix3> target = colorants_of(output);
        if (!source || !target) return nullptr;
        const std::optional<color::Matrix3> inverse = color::inverse(*target);
        if (!inverse) return nullptr;
        // Read from the right: source RGB to XYZ, then XYZ to target RGB. No curve follows,
        // because the output profile is linear.
        const color::Matrix3 product = *inverse * *source;
        for (std::size_t i = 0; i < 9; ++i) matrix[i] = static_cast<float>(product.elements[i]);
    }
    return std::make_unique<TableConverter>(layout, std::move(tables), matrix);
}

}  // namespace

std::vector<std::uint8_t> icc_profile_of(PictureColor color) {
    const ColorDefinition definition = definition_of(color);
    return saved(
        rgb_profile(definition.primaries, k_d65, definition.curve, definition.description));
}

std::vector<std::uint8_t> linear_icc_profile(const color::Primaries& primaries) {
    return saved(rgb_profile(primaries, k_d65, ToneCurve{ToneCurve::Kind::linear}, nullptr));
}

Result<std::unique_ptr<LinearConverter>> make_linear_converter(const PixelLayout& layout,
                                                               const ColorDescription& color,
                                                               const color::Primaries& target) {
    const Profile output = rgb_profile(target, k_d65, ToneCurve{ToneCurve::Kind::linear}, nullptr);
    if (!output) {
        return picture_error(ErrorCode::decode_failed, "the working colour space is unavailable");
    }
    Profile input = input_profile(layout, color);
    const bool naive_cmyk = !input;
    if (naive_cmyk) {
        // The converter reduces ink to RGB itself in this case, and this profile describes that
        // result.
        input =
            rgb_profile(color::k_srgb_primaries, k_d65, ToneCurve{ToneCurve::Kind::srgb}, nullptr);
    }
    if (!naive_cmyk) {
        if (auto table = table_converter(layout, input.get(), output.get())) {
            return std::unique_ptr<LinearConverter>(std::move(table));
        }
    }
    const ColorModel model = naive_cmyk ? ColorModel::rgb : layout.model;
    Transform transform = float_transform(input.get(), model, output.get());
    // The retry passes an empty description, so it has no embedded profile and this branch is
    // taken at most once. It also drops the curve, primaries and white the file stated.
    if (!transform && !color.icc.empty()) {
        // The embedded profile parsed but cannot be used: fall back to the
        // defaults of the model.
        return make_linear_converter(layout, ColorDescription{}, target);
    }
    if (!transform) {
        return picture_error(ErrorCode::decode_failed, "the working colour space is unavailable");
    }
    return std::unique_ptr<LinearConverter>(
        std::make_unique<TransformConverter>(layout, std::move(transform), naive_cmyk));
}

}  // namespace palomir::io::detail
