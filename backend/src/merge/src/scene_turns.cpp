/*
 * Measures how far the view moves between neighbouring pictures and splits or relabels a group of
 * photos by it. group_turns() gives one entry for each picture after the first: the shift of the
 * picture's centre as a share of the diagonal, or an empty entry where the two have nothing in
 * common. by_scene() cuts the group at the empty entries and turns a part made of repeats into a
 * panorama when at least half of its turns are movements. Entry i - 1 belongs to photo i in both,
 * so the pictures must be in the order of the group's photos.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/merge/features.hpp"
#include "palomir/merge/grouping.hpp"
#include "palomir/merge/panorama_frames.hpp"
#include "palomir/merge/point_mapping.hpp"

namespace palomir::merge {
namespace {

constexpr std::size_t k_features_per_thumbnail = 300;
constexpr double k_turn_threshold = 2.0;
// A turn from this share of the diagonal on counts as movement.
constexpr double k_moving_turn = 0.1;

// Tabulates the sRGB curve so that pow runs once for each byte value and not for each pixel. Byte
// 10 lies on the linear piece, while byte 128 goes through the power and gives about 0.216.
std::array<float, 256> srgb_decoding() {
    std::array<float, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double c = double(i) / 255.0;
        table[i] =
            static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return table;
}

// Linear luminance with the weights of Display P3, the thumbnails' space.
detail::Luminance luminance_of(const GroupPicture& picture) {
    static const std::array<float, 256> decode = srgb_decoding();
    const std::size_t count = std::size_t{picture.width} * picture.height;
    // The loop below indexes by the picture's dimensions and not by the buffer's length, so the
    // two must agree. The fourth byte of each pixel is not used.
    PALOMIR_CHECK(picture.pixels.size() == 4 * count,
                  "a picture holds four bytes for each of its pixels");
    detail::Luminance luminance{picture.width, picture.height, std::vector<float>(count)};
    for (std::size_t i = 0; i < count; ++i) {
        const float red = decode[picture.pixels[4 * i]];
        const float green = decode[picture.pixels[4 * i + 1]];
        const float blue = decode[picture.pixels[4 * i + 2]];
        luminance.values[i] = 0.229f * red + 0.6917f * green + 0.0793f * blue;
    }
    return luminance;
}

}  // namespace

std::vector<std::optional<double>> group_turns(std::span<const GroupPicture> pictures) {
    if (pictures.size() < 2) {
        return {};
    }
    std::vector<std::vector<detail::Feature>> features;
    features.reserve(pictures.size());
    for (const GroupPicture& picture : pictures) {
        // Features are found once for each picture, although each inner picture takes part in two
        // comparisons.
        features.push_back(detail::find_features(luminance_of(picture), k_features_per_thumbnail));
    }
    std::vector<std::optional<double>> turns;
    turns.reserve(pictures.size() - 1);
    for (std::size_t i = 1; i < pictures.size(); ++i) {
        const auto pairs =
            detail::match_frame_pairs(std::span(features).subspan(i - 1, 2), k_turn_threshold);
        if (pairs.empty()) {
            // An empty entry means that the neighbours do not match at all, and by_scene() starts
            // a new part there.
            turns.emplace_back();
            continue;
        }
        // In a picture of 400 x 300 a centre that lands 30 pixels across and 40 down has moved 50
        // of 500 pixels, a turn of 0.1, which just counts as movement.
        const double cx = pictures[i - 1].width / 2.0;
        const double cy = pictures[i - 1].height / 2.0;
        const auto mapped = detail::map_point(pairs.front().homography, cx, cy);
        if (!mapped) {
            // The pictures did match, so they must stay linked. A centre that cannot be mapped
            // therefore counts as a turn of a whole diagonal and not as an empty entry.
            turns.emplace_back(1.0);
            continue;
        }
        turns.emplace_back(
            std::hypot(mapped->x - cx, mapped->y - cy) /
            std::hypot(double(pictures[i - 1].width), double(pictures[i - 1].height)));
    }
    return turns;
}

std::vector<FoundGroup> by_scene(const FoundGroup& group,
                                 std::span<const std::optional<double>> turns) {
    const std::size_t n = group.photos.size();
    PALOMIR_CHECK(n == 0 || turns.size() + 1 == n,
                  "a group's turns are those of each frame after the first");
    std::vector<FoundGroup> parts;
    // Takes the half-open range of photos [a, b). A photo left alone between two cuts forms no
    // group and is absent from the result.
    const auto emit = [&](std::size_t a, std::size_t b) {
        if (b - a < 2) {
            return;
        }
        FoundGroup part = group;
        part.photos.assign(group.photos.begin() + std::ptrdiff_t(a),
                           group.photos.begin() + std::ptrdiff_t(b));
        if (group.reason == GroupReason::repeats) {
            // The turn of frame i is turns[i - 1]; the part's first frame's
            // turn relates it to a frame outside the part.
            std::size_t moving = 0;
            for (std::size_t i = a + 1; i < b; ++i) {
                if (turns[i - 1] && *turns[i - 1] >= k_moving_turn) {
                    ++moving;
                }
            }
            // A part of four frames has three turns, so two moving ones suffice (4 >= 3) and one
            // does not (2 >= 3). A part has at least one turn here, so it is not relabelled when
            // nothing moved.
            if (2 * moving >= (b - a) - 1) {
                // The former kind becomes the first alternative. Panorama is taken out of the list
                // because it is now the kind itself.
                std::vector<MergeKind> alternatives{group.kind};
                for (const MergeKind kind : group.alternatives) {
                    if (kind != MergeKind::panorama) {
                        alternatives.push_back(kind);
                    }
                }
                part.alternatives = std::move(alternatives);
                part.kind = MergeKind::panorama;
                part.tripod = false;
            }
        }
        parts.push_back(std::move(part));
    };
    std::size_t start = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (!turns[i - 1]) {
            emit(start, i);
            start = i;
        }
    }
    if (n > 0) {
        // The loop closes a part only when it meets a cut, so the last run of photos is closed
        // here.
        emit(start, n);
    }
    return parts;
}

}  // namespace palomir::merge
