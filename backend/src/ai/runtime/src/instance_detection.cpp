/*
 * Finds objects in a picture with a detector network and picks the people or the main subjects
 * among them. The picture is shrunk to the detector's limits and run through the inference plugin,
 * and each output row becomes a box in fractions of the picture's width and height. Both
 * selections sort their candidates best first and then drop near-duplicates, so the order decides
 * which of two overlapping boxes survives.
 */
#include "palomir/ai/instance_detection.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "inference_plugin_table.hpp"
#include "network_run.hpp"
#include "palomir/ai/core_ml_model.hpp"
#include "palomir/ai/inference_plugin.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::ai {
namespace {

constexpr double k_same_object_overlap = 0.7;
constexpr double k_subject_share = 0.5;
constexpr std::size_t k_most_subjects = 4;

Error detection_failed(const ModelManifest& model, const std::string& reason) {
    return Error(ErrorCode::model_inference_failed, "the detection failed: " + reason)
        .with_detail("model", std::string(model.id))
        .with_detail("reason", reason);
}

double area(const DetectedObject& box) {
    // The clamps matter for boxes that do not meet: their common box has negative sides, and two
    // negative sides would multiply to a positive area.
    return std::max(0.0, box.right - box.left) * std::max(0.0, box.bottom - box.top);
}

double overlap(const DetectedObject& a, const DetectedObject& b) {
    const DetectedObject common{.left = std::max(a.left, b.left),
                                .top = std::max(a.top, b.top),
                                .right = std::min(a.right, b.right),
                                .bottom = std::min(a.bottom, b.bottom)};
    const double shared = area(common);
    // Intersection over union. Two boxes of 0.4 by 0.5, shifted sideways by 0.1, share 0.15 of a
    // joined 0.25: 0.6, so both are kept. Shifted by 0.04 they reach about 0.82 and count as one
    // object.
    const double joined = area(a) + area(b) - shared;
    // Two boxes without area would otherwise divide zero by zero.
    return joined > 0 ? shared / joined : 0.0;
}

// `ordered` without the boxes that repeat an earlier one.
std::vector<DetectedObject> without_repeats(const std::vector<DetectedObject>& ordered,
                                            std::size_t most) {
    std::vector<DetectedObject> kept;
    for (const DetectedObject& candidate : ordered) {
        // The limit counts kept boxes only, so repeats do not use up places.
        if (kept.size() == most) break;
        const bool repeat = std::any_of(kept.begin(), kept.end(), [&](const DetectedObject& k) {
            return overlap(k, candidate) > k_same_object_overlap;
        });
        if (!repeat) kept.push_back(candidate);
    }
    return kept;
}

double prominence(const DetectedObject& box) {
    const double dx = (box.left + box.right) / 2 - 0.5;
    const double dy = (box.top + box.bottom) / 2 - 0.5;
    // The distance from the centre to a corner is sqrt(0.5), so this falls from 1 in the middle to
    // 0 at a corner.
    const double centrality = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy) / std::sqrt(0.5));
    // The root makes size count by edge length and not by area. A centred box from 0.25 to 0.75 on
    // both axes with score 0.9 gives 0.9 * 0.5 * 1 = 0.45.
    return box.score * std::sqrt(area(box)) * centrality;
}

// The picture as 1 x 3 x h x w values in [0, 1], each pixel the mean of its block of the
// original (reduced so that neither edge exceeds the detector's).
Tensor detector_input(const ModelManifest& detector, const Rgba8Image& image) {
    const double long_edge = std::max(image.width, image.height);
    const double short_edge = std::min(image.width, image.height);
    double scale = 1.0;
    // A limit of 0 means none, and the scale starts at 1, so a picture is never enlarged. For 2000
    // x 1500 with limits 1000 and 600, the long edge asks for 0.5 and the short one for 0.4; the
    // smaller wins and gives 800 x 600.
    if (detector.max_long_edge != 0) scale = std::min(scale, detector.max_long_edge / long_edge);
    if (detector.max_short_edge != 0) {
        scale = std::min(scale, detector.max_short_edge / short_edge);
    }
    const auto side = [scale](std::uint32_t length) {
        return static_cast<std::uint32_t>(std::max(std::round(scale * length), 1.0));
    };
    const std::uint32_t w = side(image.width);
    const std::uint32_t h = side(image.height);
    Tensor input{.shape = {1, 3, h, w}, .values = std::vector<float>(std::size_t{3} * w * h)};
    const std::size_t plane = std::size_t{w} * h;
    for (std::uint32_t i = 0; i < h; ++i) {
        // Integer bounds make neighbouring blocks meet without gap or overlap: 5 rows reduced to 2
        // give rows 0 to 1 and rows 2 to 4. The products are 64-bit because 32 bits could
        // overflow.
        const std::uint64_t y0 = std::uint64_t{i} * image.height / h;
        const std::uint64_t y1 =
            std::max<std::uint64_t>((std::uint64_t{i} + 1) * image.height / h, y0 + 1);
        for (std::uint32_t k = 0; k < w; ++k) {
            const std::uint64_t x0 = std::uint64_t{k} * image.width / w;
            const std::uint64_t x1 =
                std::max<std::uint64_t>((std::uint64_t{k} + 1) * image.width / w, x0 + 1);
            double sums[3] = {0, 0, 0};
            for (std::uint64_t y = y0; y < y1; ++y) {
                const std::uint8_t* row = image.samples.data() + (y * image.width) * 4;
                for (std::uint64_t x = x0; x < x1; ++x) {
                    for (int c = 0; c < 3; ++c) sums[c] += row[x * 4 + c];
                }
            }
            // Taking the 255 into the divisor averages and scales to [0, 1] in one division.
            const double count = static_cast<double>((y1 - y0) * (x1 - x0)) * 255.0;
            for (int c = 0; c < 3; ++c) {
                input.values[c * plane + std::size_t{i} * w + k] =
                    static_cast<float>(sums[c] / count);
            }
        }
    }
    return input;
}

}  // namespace

std::vector<DetectedObject> detections_of(std::span<const float> output, std::int64_t queries,
                                          std::int64_t classes, double threshold) {
    std::vector<DetectedObject> found;
    // A row holds the class scores, then the box as centre x, centre y, width and height.
    const std::int64_t stride = classes + 4;
    // With fewer than two classes there would be no real one beside "no object". A length that
    // does not match gives an empty list, not an error.
    if (queries <= 0 || classes < 2 ||
        output.size() != static_cast<std::size_t>(queries * stride)) {
        return found;
    }
    for (std::int64_t q = 0; q < queries; ++q) {
        const float* row = output.data() + q * stride;
        // The last class is "no object".
        const float* best = std::max_element(row, row + classes - 1);
        // Written as a negation so that a NaN score is dropped as well.
        if (!(*best > threshold)) continue;
        const double cx = row[classes];
        const double cy = row[classes + 1];
        const double w = row[classes + 2];
        const double h = row[classes + 3];
        // Centre and size become edges cut at the picture's border: centre 0.1 with width 0.4
        // gives -0.1 to 0.3, stored as 0 to 0.3.
        found.push_back({.left = std::clamp(cx - w / 2, 0.0, 1.0),
                         .top = std::clamp(cy - h / 2, 0.0, 1.0),
                         .right = std::clamp(cx + w / 2, 0.0, 1.0),
                         .bottom = std::clamp(cy + h / 2, 0.0, 1.0),
                         .score = *best,
                         .category = best - row});
    }
    std::stable_sort(
        found.begin(), found.end(),
        [](const DetectedObject& a, const DetectedObject& b) { return a.score > b.score; });
    return found;
}

std::vector<DetectedObject> person_instances(std::span<const DetectedObject> detections) {
    std::vector<DetectedObject> people;
    for (const DetectedObject& d : detections) {
        if (d.category == k_person_category) people.push_back(d);
    }
    // Sorted again because the caller's list may come in any order; the greedy pass below needs
    // the highest score first.
    std::stable_sort(
        people.begin(), people.end(),
        [](const DetectedObject& a, const DetectedObject& b) { return a.score > b.score; });
    return without_repeats(people, people.size());
}

std::vector<DetectedObject> subject_instances(std::span<const DetectedObject> detections) {
    std::vector<DetectedObject> ordered(detections.begin(), detections.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const DetectedObject& a, const DetectedObject& b) {
                         return prominence(a) > prominence(b);
                     });
    // An empty list, or a best box with no area or at a corner, yields no subject. It also keeps
    // front() from being called on an empty list.
    if (ordered.empty() || !(prominence(ordered.front()) > 0)) return {};
    // The cut is relative to the best box: if that has 0.45, boxes under 0.225 go.
    const double least = k_subject_share * prominence(ordered.front());
    std::erase_if(ordered, [least](const DetectedObject& d) { return prominence(d) < least; });
    return without_repeats(ordered, k_most_subjects);
}

Result<std::vector<DetectedObject>> detect_objects(const ModelManifest& detector,
                                                   const std::filesystem::path& package,
                                                   const Rgba8Image& image) {
    PALOMIR_CHECK(
        image.width > 0 && image.height > 0 &&
            image.samples.size() == static_cast<std::size_t>(image.width) * image.height * 4,
        "the image has a size and its samples");
    if (detector.files.empty()) return detection_failed(detector, "the detector has no weights");
    Result<const plugin::Table*> table = detail::inference_plugin();
    if (!table.ok()) return detection_failed(detector, table.error().message());

    const Tensor input = detector_input(detector, image);
    detail::NetworkOutput read;
    std::string failure;
    const plugin::Status status = detail::run_registered_network(
        **table, std::string(detector.id), (package / detector.files.front().path).string(),
        input.shape, input.values, read, failure);
    if (status != plugin::Status::ok) return detection_failed(detector, failure);
    // The manifest's channel count is the row length, classes plus 4. A value of 10 means 6
    // classes, the last being "no object"; below 6 no real class would remain.
    const std::int64_t stride = detector.output.channels;
    // The expected shape is 1 x 1 x queries x stride. The rank is tested first because the other
    // tests index into the shape.
    if (read.shape.size() != 4 || read.shape[0] != 1 || read.shape[1] != 1 ||
        read.shape[3] != stride || stride < 6) {
        return detection_failed(detector, "the detector's output is not one row per query");
    }
    return detections_of(read.values, read.shape[2], stride - 4);
}

}  // namespace palomir::ai
