/*
 * Measures an 8-bit encoded picture in one pass over its interleaved samples: histograms, means
 * and the shares of clipped pixels. Two tables are built before the pass, the linear value of each
 * of the 256 sample levels and a LevelTable, so the loop over pixels calls no power function.
 * Luminance is summed from linear values but counted on the picture's own encoded scale.
 * check_measured_picture reports an unsuitable picture or colour as a Status, while
 * measure_picture takes suitable ones as a precondition.
 */
#include "palomir/engine/picture_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/pipeline/output_color.hpp"

namespace palomir::engine {
namespace {

// Bounds the values that check_measured_picture passes on to output_color_of. An enumerator added
// after this one is refused until the bound is moved.
constexpr std::uint8_t k_last_picture_color =
    static_cast<std::uint8_t>(io::PictureColor::linear_rec2020);

const color::Primaries& primaries_of(pipeline::OutputPrimaries primaries) {
    switch (primaries) {
        case pipeline::OutputPrimaries::rec2020:
            return color::k_rec2020_primaries;
        case pipeline::OutputPrimaries::display_p3:
            return color::k_display_p3_primaries;
        case pipeline::OutputPrimaries::srgb:
            return color::k_srgb_primaries;
        case pipeline::OutputPrimaries::adobe_rgb:
            return color::k_adobe_rgb_primaries;
    }
    // Reached only by a value that matches none of the cases above. With no default label, a
    // compiler that warns about unhandled enumerators points here when a space is added.
    PALOMIR_CHECK(false, "output primaries are one of the four output spaces");
    return color::k_srgb_primaries;
}

// Encoded value in [0, 1] to linear light. Everything but adobe_rgb takes the sRGB curve, a linear
// transfer included, so callers must have turned that away first. Example: sample 128 is 0.50196,
// which gives ((0.50196 + 0.055) / 1.055)^2.4, about 0.216.
double decode(pipeline::TransferFunction transfer, double value) {
    if (transfer == pipeline::TransferFunction::adobe_rgb) {
        return std::pow(value, 563.0 / 256.0);
    }
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Inverse of decode. The two sRGB branches meet at the limit: 12.92 * 0.0031308 is about 0.04045,
// the limit decode tests against.
double encode(pipeline::TransferFunction transfer, double value) {
    if (transfer == pipeline::TransferFunction::adobe_rgb) {
        return std::pow(value, 256.0 / 563.0);
    }
    return value <= 0.0031308 ? 12.92 * value : 1.055 * std::pow(value, 1.0 / 2.4) - 0.055;
}

// The luminance level of relative luminance L: L encoded with the picture's
// curve, as a byte rounded half away from zero.
std::size_t level_of(pipeline::TransferFunction transfer, double luminance) {
    return static_cast<std::size_t>(
        std::round(std::clamp(encode(transfer, luminance), 0.0, 1.0) * 255.0));
}

// Luminance levels without a power function per pixel. thresholds[k] (k from
// 1) is the smallest luminance whose level is k or more, found by halving
// with level_of itself; a luminance's level is then the number of thresholds
// it reaches, exactly level_of's. `first` holds the level at the start of
// each of k_buckets equal steps of luminance, so that a lookup only steps
// over the thresholds inside one bucket, rarely any.
class LevelTable {
  public:
    explicit LevelTable(pipeline::TransferFunction transfer) {
        for (std::size_t level = 1; level < thresholds_.size(); ++level) {
            double below = 0.0;  // level_of(below) < level
            double above = 1.0;  // level_of(above) >= level
            for (;;) {
                const double middle = below + (above - below) / 2.0;
                // The halving ends when no double lies strictly between the two bounds. They are
                // then neighbours, which makes `above` the smallest double that reaches the level.
                if (middle <= below || middle >= above) {
                    break;
                }
                (level_of(transfer, middle) >= level ? above : below) = middle;
            }
            thresholds_[level] = above;
        }
        // The loop above leaves 1.0 here, since no luminance has level 256. With that value a
        // luminance of 1.0 would step past 255 and index beyond the histogram.
        thresholds_[256] = 2.0;  // beyond every luminance: ends the stepping
        std::size_t level = 0;
        for (std::size_t bucket = 0; bucket < first_.size(); ++bucket) {
            const double start = static_cast<double>(bucket) / k_buckets;
            // Bucket starts ascend, so `level` carries over from bucket to bucket and one sweep
            // fills the table. On the sRGB curve bucket 2 starts at 0.000122, encoded 0.40 of a
            // level, hence 0; bucket 3 starts at 0.000183, 0.60 of a level, hence 1.
            while (thresholds_[level + 1] <= start) {
                ++level;
            }
            first_[bucket] = static_cast<std::uint8_t>(level);
        }
    }

    // Contract of the caller: luminance in [0, 1].
    std::size_t level(double luminance) const {
        const auto bucket =
            std::min(static_cast<std::size_t>(luminance * k_buckets), first_.size() - 1);
        std::size_t level = first_[bucket];
        // Stepping upwards is enough: k_buckets is a power of two, so scaling by it does not round
        // and the bucket starts at or below the luminance.
        while (thresholds_[level + 1] <= luminance) {
            ++level;
        }
        return level;
    }

  private:
    static constexpr std::size_t k_buckets = 16384;
    std::array<double, 257> thresholds_{};
    std::array<std::uint8_t, k_buckets> first_{};
};

}  // namespace

Status check_measured_picture(const io::OutputPicture& picture, io::PictureColor color) {
    const auto not_valid = [](std::string argument, std::string reason) {
        return invalid_argument(std::move(argument), std::move(reason), "an argument is not valid");
    };
    if (picture.bits != 8) {
        return not_valid("picture", "statistics are measured on 8-bit pictures");
    }
    const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
    if (pixels == 0 || picture.samples.size() != pixels * 3) {
        return not_valid("picture", "a measured picture has pixels and their samples");
    }
    // The range test must come first, so that output_color_of is not called with a value beyond
    // the last enumerator.
    if (static_cast<std::uint8_t>(color) > k_last_picture_color ||
        pipeline::output_color_of(color).transfer == pipeline::TransferFunction::linear) {
        return not_valid("color",
                         "statistics are measured on 8-bit encodings, which are not linear");
    }
    return Status();
}

PictureStatistics measure_picture(const io::OutputPicture& picture, io::PictureColor color) {
    const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
    PALOMIR_CHECK(picture.bits == 8, "statistics are measured on 8-bit pictures");
    PALOMIR_CHECK(pixels > 0 && picture.samples.size() == pixels * 3,
                  "a measured picture has pixels and their samples");
    const pipeline::OutputColor output = pipeline::output_color_of(color);
    PALOMIR_CHECK(output.transfer != pipeline::TransferFunction::linear,
                  "statistics are measured on 8-bit encodings, which are not linear");
    const std::optional<color::Matrix3> to_xyz =
        color::rgb_to_xyz(primaries_of(output.primaries), color::xyz_of(color::k_d65_white));
    PALOMIR_CHECK(to_xyz.has_value(), "the primaries of an output colour space are not collinear");
    // Row 1 of the matrix yields Y, so its entries are the luminance weights of the linear
    // channels, for sRGB about 0.21, 0.72 and 0.07.
    const double weight_red = to_xyz->at(1, 0);
    const double weight_green = to_xyz->at(1, 1);
    const double weight_blue = to_xyz->at(1, 2);

    std::array<double, 256> linear{};
    for (std::size_t level = 0; level < linear.size(); ++level) {
        linear[level] = decode(output.transfer, static_cast<double>(level) / 255.0);
    }

    const LevelTable levels(output.transfer);

    PictureStatistics statistics;
    std::uint64_t red_sum = 0;
    std::uint64_t green_sum = 0;
    std::uint64_t blue_sum = 0;
    std::uint64_t luminance_sum = 0;
    std::uint64_t highlights = 0;
    std::uint64_t shadows = 0;
    const std::uint8_t* sample = picture.samples.data();
    for (std::uint64_t pixel = 0; pixel < pixels; ++pixel, sample += 3) {
        const std::uint8_t red = sample[0];
        const std::uint8_t green = sample[1];
        const std::uint8_t blue = sample[2];
        ++statistics.red_histogram[red];
        ++statistics.green_histogram[green];
        ++statistics.blue_histogram[blue];
        red_sum += red;
        green_sum += green;
        blue_sum += blue;
        // The weighted sum for white can round to slightly more than 1, which LevelTable::level
        // does not accept.
        const double luminance = std::clamp(
            weight_red * linear[red] + weight_green * linear[green] + weight_blue * linear[blue],
            0.0, 1.0);
        const std::size_t level = levels.level(luminance);
        ++statistics.luminance_histogram[level];
        // Adds encoded levels, so mean_luminance is a mean of the encoded scale and not of linear
        // light.
        luminance_sum += level;
        // One channel at 255 makes a clipped highlight, but a clipped shadow needs all three at 0:
        // (255, 0, 0) counts as a highlight only.
        if (red == 255 || green == 255 || blue == 255) {
            ++highlights;
        }
        if (red == 0 && green == 0 && blue == 0) {
            ++shadows;
        }
    }

    const auto count = static_cast<double>(pixels);
    // Brings the means to [0, 1]: one black and one white pixel sum to 255, divided by 2 * 255 is
    // 0.5.
    const double scale = count * 255.0;
    statistics.pixels = pixels;
    statistics.mean_red = static_cast<double>(red_sum) / scale;
    statistics.mean_green = static_cast<double>(green_sum) / scale;
    statistics.mean_blue = static_cast<double>(blue_sum) / scale;
    statistics.mean_luminance = static_cast<double>(luminance_sum) / scale;
    statistics.clipped_highlights = static_cast<double>(highlights) / count;
    statistics.clipped_shadows = static_cast<double>(shadows) / count;
    return statistics;
}

}  // namespace palomir::engine
