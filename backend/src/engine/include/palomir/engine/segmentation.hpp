#pragma once

// What an AI selection is drawn from: the masks a segmentation model computes
// for the photo (a baked result, computed once and read back afterwards), the
// planes that belong to the task, and a short description of each instance
// (how much of the photo it covers, its box and a point on it) so that the
// app can show and pick them; and a mask plane reduced to a small picture.
//
// describe_instances and reduced_mask_plane are pure: any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/engine/baked_image.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::engine {

// Fractions of the masks' width and height, 0 at the left and top.
struct InstanceBounds {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

struct InstancePoint {
    double x = 0.0;
    double y = 0.0;
};

struct SegmentedInstance {
    // The mean of the plane's bytes over 255.
    double coverage = 0.0;
    // The box of whole pixels holding every byte of 128 or more.
    std::optional<InstanceBounds> bounds;
    // The centre of the owned pixel nearest the plane's weighted centre.
    std::optional<InstancePoint> point;
};

struct Segmentation {
    const ai::ModelManifest* model = nullptr;
    std::shared_ptr<const BakedImage> masks;
    std::vector<std::uint32_t> planes;         // of the masks, for the task
    std::vector<SegmentedInstance> instances;  // one per plane, in order
};

using SegmentationHandler = std::function<void(Result<Segmentation>)>;

// One description per chosen plane, in the order given. Contracts: 8-bit
// masks and chosen planes within them.
std::vector<SegmentedInstance> describe_instances(const BakedImage& masks,
                                                  std::span<const std::uint32_t> chosen);

// The plane averaged into (or repeated onto) width x height bytes, rows from
// the top, each the rounded mean of its block. Contract: 8-bit masks, a plane
// of them, a size that is not empty.
std::vector<std::uint8_t> reduced_mask_plane(const BakedImage& masks, std::uint32_t plane,
                                             std::uint32_t width, std::uint32_t height);

}  // namespace palomir::engine
