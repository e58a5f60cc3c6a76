#pragma once

// The vocabulary every merge shares: the merge kinds, the frames handed to a
// merge, its settings and target, the progress callable, the frames left out,
// the description of the merged light and the merged photo handed back.
// Plain values: built on one thread, moved to another without locking.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/document/document.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::merge {

// The wire value of palomir.v1.MergeKind is the value here plus one; the
// wire's unspecified 0 has no counterpart (the service refuses it first).
enum class MergeKind : std::uint8_t {
    noise = 0,
    exposure = 1,
    light_trails = 2,
    night_sky = 3,
    focus = 4,
    panorama = 5,
};

// "noise", "exposure", "light_trails", "night_sky", "focus" or "panorama".
// Contract: a value of the enumeration.
std::string_view merge_kind_name(MergeKind kind);

// The descriptive facts of a photo as the engine reads them with a frame.
using PhotoFacts = io::PictureMetadata;

// One input frame, held by the caller for the whole merge.
struct Frame {
    std::filesystem::path path;
    // Read up to the stage at which merges take their light.
    document::EditDocument document;
    engine::LibraryDefinitions definitions;
};

struct MergeSettings {
    MergeKind kind = MergeKind::noise;
    // Linear scale of the reading in (0, 1]; 1 reads full resolution.
    double scale = 1.0;
    // Moving objects are removed rather than averaged.
    bool removes_movement = false;
    bool aligns = true;
    bool keeps_edges = false;
    // Wire numbering of palomir.v1.PanoramaProjection: 0 unspecified,
    // 1 rectilinear, 2 cylindrical, 3 spherical.
    std::uint8_t projection = 0;
};

struct MergeTarget {
    // The DNG file to write.
    std::filesystem::path path;
    ExistingFile existing = ExistingFile::keep;
    std::string software;
    // May be empty; the caller removes it after the merge.
    std::filesystem::path scratch_folder;
};

// The fraction of the merge done, 0 to 1. May be empty. Called on whichever
// thread reports (the merging thread, or the render thread while a frame is
// read), never on two at once.
using MergeProgress = std::function<void(double)>;

struct LeftOutFrame {
    // Position in the span of frames.
    std::size_t index = 0;
    // A sentence for the user.
    std::string reason;

    friend bool operator==(const LeftOutFrame&, const LeftOutFrame&) = default;
};

struct MergedPhoto {
    pipeline::ImageSize size;
    PhotoFacts facts;
    // In the order screening reported them.
    std::vector<LeftOutFrame> left_out;
    // Share of the picture in which the frames disagreed, 0 to 1.
    double moved = 0.0;
};

// log2(exposure time x ISO / f-number^2); absent unless the exposure time and
// the f-number are both above 0 and the ISO is not 0.
std::optional<double> exposure_value(const PhotoFacts& facts);

namespace detail {

// What the merged light writer records beside the pixels, from the reference
// frame.
struct MergedLight {
    PhotoFacts facts;
    // Scene white of the reference frame.
    color::Chromaticity white;
    std::optional<io::LensCorrection> lens_correction;
    std::string software;
};

}  // namespace detail
}  // namespace palomir::merge
