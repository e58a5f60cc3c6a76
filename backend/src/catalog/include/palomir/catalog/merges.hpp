#pragma once

// How a merged photo was made: the merge's settings, the frames in order with
// the hash of each frame's file, the frames the merge left out and why, and
// the share of the picture where something moved. Written once, when the
// merge's result has been added as a photo of its own; a frame keeps its hash
// after its photo leaves the library.
//
// Free functions on the caller's catalog handle and thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// What the merge found of its frames.
struct MergeOutcome {
    // Empty when no frame was left out; otherwise one entry per frame, in
    // frame order: why the frame was left out, empty for a frame merged.
    std::vector<std::string> left_out;
    // The share of the merged photo where something moved between the frames
    // kept.
    double moved = 0.0;
};

struct MergeRecord {
    struct Frame {
        // Empty once the frame's photo left the library.
        std::optional<VersionId> version_id;
        // "xxh3-128:" and 32 hexadecimal digits, or empty when the frame's file
        // had no hash yet.
        std::string content_hash;
        std::string left_out;  // empty for a frame merged

        friend bool operator==(const Frame&, const Frame&) = default;
    };

    std::string settings;  // as the merge wrote them
    std::vector<Frame> frames;
    std::string merged_at;
    double moved = 0.0;

    friend bool operator==(const MergeRecord&, const MergeRecord&) = default;
};

// Records the merge that made the photo `asset` of `frames`, in merge order,
// whole or not at all. INVALID_ARGUMENT for fewer than two frames (argument
// "frames"), for reasons that do not match the frames (argument "outcome")
// and for a photo recorded as merged already (argument "merged"); NOT_FOUND
// for a photo (entity "asset") or a frame version (entity "version") that does
// not exist.
Status record_merge(Catalog& catalog, Identifier<AssetTable> asset, std::string_view settings,
                    std::span<const VersionId> frames, const MergeOutcome& outcome);

// The record of the merge that made the photo; nothing for a photo that no
// merge made.
Result<std::optional<MergeRecord>> merge_of(Catalog& catalog, Identifier<AssetTable> asset);

}  // namespace palomir::catalog
