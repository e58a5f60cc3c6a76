#pragma once

// Subject and person instances where the program carries no instance segmentation: the
// objects that the detector of the catalogue ("detr-resnet-50", DETR on COCO's classes)
// finds in a picture, as boxes with a class and a score. A box is not a mask: the engine
// turns each chosen box into a per-pixel mask by refining it to the photo's edges within
// the box, which follows a figure against a plain background and less well against a busy
// one; an instance segmentation draws the figure itself.
//
// The rules that pick the instances are pure functions; `detect_objects` runs the network
// on the calling thread (the baker's inference thread).

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/segmentation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::ai {

// COCO's category id of a person among the detector's classes.
inline constexpr std::int64_t k_person_category = 1;
// The score above which a detection counts: the detector's usual cut, at which its boxes
// are rarely false.
inline constexpr double k_detection_threshold = 0.7;

struct DetectedObject {
    // Fractions of the picture's width and height, 0 at the left and top.
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double score = 0;  // the probability of its category
    std::int64_t category = 0;

    friend bool operator==(const DetectedObject&, const DetectedObject&) = default;
};

// The detections of the detector's output (1 x 1 x queries x (classes + 4): class
// probabilities, the last "no object", then centre x, centre y, width, height), each
// query's most probable category but "no object", those above `threshold`, boxes clipped
// to the picture; highest score first.
std::vector<DetectedObject> detections_of(std::span<const float> output, std::int64_t queries,
                                          std::int64_t classes,
                                          double threshold = k_detection_threshold);

// Every person, highest score first; a box that overlaps a higher-scored one by more than
// 70 % of their union is the same person found twice and is dropped.
std::vector<DetectedObject> person_instances(std::span<const DetectedObject> detections);

// The subject: the most prominent detections of any category. Prominence is the score times
// the square root of the box's share of the picture times its centrality (1 at the centre,
// falling linearly to 0 at a corner); the most prominent is the subject, and any other within
// half its prominence joins it (two people side by side), at most four, most prominent first,
// duplicates dropped as for people.
std::vector<DetectedObject> subject_instances(std::span<const DetectedObject> detections);

// Runs the installed detector (its weights in `package`) on the picture, reduced first to the
// detector's largest edges (`max_long_edge`, `max_short_edge`), and gives every detection
// above the threshold. Every failure is MODEL_INFERENCE_FAILED "the detection failed: " and
// the reason, with the details "model" and "reason".
Result<std::vector<DetectedObject>> detect_objects(const ModelManifest& detector,
                                                   const std::filesystem::path& package,
                                                   const Rgba8Image& image);

}  // namespace palomir::ai
