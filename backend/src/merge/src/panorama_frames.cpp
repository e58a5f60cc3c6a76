/*
 * Reads one frame into a blurred luminance picture plus a list of features, and pairs up frames
 * whose features agree on a homography. The engine's bands pass through a sink into the picture,
 * features are found on it, and their positions are then rewritten as full-size, lens-corrected
 * pixels measured from the frame's centre. Pairing works in those same coordinates, so its
 * threshold and homographies are in full-size pixels too. A frame leaves here without a rotation
 * and with a gain of 1.
 */
#include "palomir/merge/panorama_frames.hpp"

#include <cstdint>
#include <utility>

#include "palomir/merge/filters.hpp"
#include "palomir/merge/homography_fit.hpp"

namespace palomir::merge::detail {
namespace {

constexpr std::size_t k_features_per_frame = 600;
constexpr double k_luminance_sigma = 1.5;
constexpr std::size_t k_min_pair_inliers = 20;

// The engine's bands appended to one luminance picture. Runs on the render
// thread while the merging thread waits in read_frame, so it needs no lock.
class LuminanceSink {
  public:
    explicit LuminanceSink(Luminance& target) : target_(target) {}

    Status operator()(pipeline::ImageSize size, std::uint32_t, std::uint32_t,
                      std::span<const float> pixels) const {
        target_.width = size.width;
        target_.height = size.height;
        target_.values.reserve(std::size_t{size.width} * size.height);
        // Four floats make a pixel and the fourth is skipped. The weights sum to 1, so a grey of
        // 0.5 stays 0.5. Values are appended as they arrive, so the bands have to come from top to
        // bottom.
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
            target_.values.push_back(0.2627f * pixels[i] + 0.678f * pixels[i + 1] +
                                     0.0593f * pixels[i + 2]);
        }
        return {};
    }

  private:
    Luminance& target_;
};

}  // namespace

operators::ImagePoint centred_point(pipeline::ImageSize full_size, operators::ImagePoint pixel) {
    return {pixel.x - full_size.width / 2.0, pixel.y - full_size.height / 2.0};
}

operators::ImagePoint pixel_point(pipeline::ImageSize full_size, operators::ImagePoint centred) {
    return {centred.x + full_size.width / 2.0, centred.y + full_size.height / 2.0};
}

color::Vector3 camera_direction(operators::ImagePoint centred, double focal) {
    return color::Vector3{{centred.x, centred.y, focal}};
}

// Multiplies by the transpose, which undoes a rotation, so the matrix has to be orthonormal. The
// stored rotation takes world to camera, as frame_pixel applies it.
color::Vector3 world_direction(const color::Matrix3& rotation, const color::Vector3& camera) {
    const auto& r = rotation.elements;
    return color::Vector3{{r[0] * camera[0] + r[3] * camera[1] + r[6] * camera[2],
                           r[1] * camera[0] + r[4] * camera[1] + r[7] * camera[2],
                           r[2] * camera[0] + r[5] * camera[1] + r[8] * camera[2]}};
}

Result<PanoramaFrame> read_panorama_frame(MergeEngine& engine, const Frame& frame, double scale,
                                          std::stop_token stop) {
    Luminance luminance;
    FrameReading reading{
        .scale = scale,
        .alignment = std::nullopt,
        .take = LuminanceSink(luminance),
        .progress = {},
    };
    auto description = engine.read_frame(frame.path, frame.document, frame.definitions,
                                         std::move(reading), std::move(stop));
    if (!description) {
        return std::move(description).error();
    }
    PanoramaFrame result{
        .description = std::move(*description),
        .geometry = std::nullopt,
        .luminance = {},
        .features = {},
        .rotation = std::nullopt,
        .gain = 1.0,
    };
    const pipeline::ImageSize full = result.description.full_size;
    if (result.description.lens) {
        auto geometry = operators::lens_geometry(*result.description.lens, full);
        if (!geometry) {
            return std::move(geometry).error();
        }
        result.geometry = *geometry;
    }

    std::vector<Feature> found = find_features(luminance, k_features_per_frame);
    // Factors from the reduced picture to full size: widths of 6000 and 1500 give 4, so a feature
    // at x = 100 lands at 400. An empty picture gives 0 instead of a division by zero.
    const double to_full_x = luminance.width > 0 ? double(full.width) / luminance.width : 0.0;
    const double to_full_y = luminance.height > 0 ? double(full.height) / luminance.height : 0.0;
    result.features.reserve(found.size());
    for (Feature& feature : found) {
        operators::ImagePoint point{feature.x * to_full_x, feature.y * to_full_y};
        if (result.geometry) {
            const auto undistorted = operators::undistorted_point(*result.geometry, point);
            // A feature the lens model cannot map back is dropped, so fewer may remain than were
            // found.
            if (!undistorted) {
                continue;
            }
            point = *undistorted;
        }
        const operators::ImagePoint centred = centred_point(full, point);
        feature.x = centred.x;
        feature.y = centred.y;
        result.features.push_back(feature);
    }

    // Blurring waits until the features are found, which need the sharp detail. The smoothed
    // values serve sample_luminance, where they lessen the effect of noise and small
    // misalignments.
    if (!luminance.values.empty()) {
        luminance.values =
            gaussian_blur(luminance.values, luminance.width, luminance.height, k_luminance_sigma);
    }
    result.luminance = std::move(luminance);
    return result;
}

std::vector<FramePair> match_frame_pairs(std::span<const std::vector<Feature>> features,
                                         double threshold) {
    std::vector<FramePair> pairs;
    for (std::size_t i = 0; i < features.size(); ++i) {
        for (std::size_t j = i + 1; j < features.size(); ++j) {
            const std::vector<FeatureMatch> matches = match_features(features[i], features[j]);
            // Too few matches can never yield the required inliers, so the costly fit is skipped.
            if (matches.size() < k_min_pair_inliers) {
                continue;
            }
            const auto fit = ransac_homography(matches, k_min_pair_inliers, threshold);
            // The bar rises with the number of matches: 100 matches need more than 38 inliers, so
            // 39. With few matches the fixed minimum passed to the fit is the stricter test.
            if (!fit || !(double(fit->inlier_count) > 0.3 * double(matches.size()) + 8.0)) {
                continue;
            }
            FramePair pair{.first = i, .second = j, .inliers = {}, .homography = fit->homography};
            pair.inliers.reserve(fit->inlier_count);
            for (std::size_t k = 0; k < matches.size(); ++k) {
                if (fit->inliers[k] != 0) {
                    pair.inliers.push_back(matches[k]);
                }
            }
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

}  // namespace palomir::merge::detail
