#pragma once

// Which photos of a selection could be merged, and how: the photos ordered by
// capture time and cut into runs of one camera set-up, each run told apart as
// exposure brackets, repeated short exposures or long exposures; then, from
// the frames' thumbnails, how far the scene moves from frame to frame, which
// splits a group where the scene changes and turns a group whose frames keep
// moving into a panorama.
//
// Pure computation on the calling thread; the only failures are contract
// checks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/merge/merge.hpp"

namespace palomir::merge {

// The wire value of palomir.v1.MergeReason is the value here plus one.
enum class GroupReason : std::uint8_t {
    brackets = 0,
    repeats = 1,
    long_exposures = 2,
};

// "brackets", "repeats" or "long_exposures". Contract: a value of the
// enumeration.
std::string_view group_reason_name(GroupReason reason);

// What grouping knows of one photo.
struct CaptureFacts {
    // Seconds since 1970-01-01T00:00:00 UTC; absent when unknown.
    std::optional<double> capture_time;
    // Orders photos with equal capture times.
    std::string name;
    // Empty when unknown.
    std::string camera;
    std::string lens;
    // Millimetres.
    std::optional<double> focal_length;
    // Seconds.
    std::optional<double> exposure_time;
    // The f-number.
    std::optional<double> aperture;
    std::optional<double> iso;
    // The upright photo's size; 0 when unknown.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct FoundGroup {
    // Indexes into the facts given to find_groups, in capture order; at least
    // two.
    std::vector<std::size_t> photos;
    MergeKind kind = MergeKind::noise;
    // Other kinds worth offering.
    std::vector<MergeKind> alternatives;
    // Taken from a fixed position: a merge need not align the frames.
    bool tripod = false;
    GroupReason reason = GroupReason::repeats;

    friend bool operator==(const FoundGroup&, const FoundGroup&) = default;
};

// A decoded thumbnail: four bytes a pixel (sRGB-encoded red, green, blue and
// an ignored fourth byte), rows top to bottom. Borrows its pixels.
struct GroupPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> pixels;
};

// The groups of the photos, in the order the runs are met by capture time.
std::vector<FoundGroup> find_groups(std::span<const CaptureFacts> photos);

// For each frame after the first: how far the picture's centre moved from the
// previous frame, as a share of the previous frame's diagonal; absent when the
// two frames could not be related. Empty for fewer than two pictures.
// Contract: each picture holds four bytes for each of its pixels.
std::vector<std::optional<double>> group_turns(std::span<const GroupPicture> pictures);

// The group split where its frames could not be related (parts of one frame
// dropped); a `repeats` part whose frames mostly moved becomes a panorama.
// Contract: one turn for each photo after the first, or no photos.
std::vector<FoundGroup> by_scene(const FoundGroup& group,
                                 std::span<const std::optional<double>> turns);

}  // namespace palomir::merge
