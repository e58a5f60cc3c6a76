/*
 * Measures and shrinks segmentation masks held as 8-bit planes stored one after another. For each
 * chosen plane, describe_instances first settles which plane owns each pixel, then derives the
 * coverage, a bounding box and a point that lies on the instance. reduced_mask_plane averages one
 * plane down to a given size. Both check the format and the plane index before plane_of turns them
 * into a view, which stays valid only as long as the masks do.
 */
#include "palomir/engine/segmentation.hpp"

#include <algorithm>
#include <limits>

#include "palomir/engine/plan_ai.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::engine {
namespace {

// Plane p begins at p * width * height: in masks of 4 by 3, plane 2 starts at byte 24. Nothing is
// checked here, so callers must pass an 8-bit image and a plane below its channel count.
std::span<const std::uint8_t> plane_of(const BakedImage& masks, std::uint32_t plane) {
    const std::size_t size = std::size_t{masks.width} * masks.height;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(masks.samples.data());
    return {bytes + plane * size, size};
}

}  // namespace

// Gives one instance per entry of `chosen`, in that order, and none when it is empty. Positions
// are fractions of the mask's width and height, so they hold at other sizes of the photo.
std::vector<SegmentedInstance> describe_instances(const BakedImage& masks,
                                                  std::span<const std::uint32_t> chosen) {
    PALOMIR_CHECK(masks.format == BakedFormat::unorm8, "a segmentation's masks are 8-bit");
    PALOMIR_CHECK(std::ranges::all_of(
                      chosen, [&masks](std::uint32_t plane) { return plane < masks.channels; }),
                  "the planes described are planes of the masks");
    const std::uint32_t width = masks.width;
    const std::uint32_t height = masks.height;
    const std::size_t pixels = std::size_t{width} * height;

    std::vector<std::span<const std::uint8_t>> planes;
    for (const std::uint32_t plane : chosen) {
        planes.push_back(plane_of(masks, plane));
    }
    // Which chosen plane owns each pixel.
    std::vector<std::optional<std::size_t>> owner(pixels);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        // The owner is a position in `chosen`, not a plane number: with chosen {5, 2}, owner 1
        // means plane 2.
        owner[pixel] = detail::strongest_plane(planes, pixel);
    }

    std::vector<SegmentedInstance> instances;
    instances.reserve(chosen.size());
    for (std::size_t index = 0; index < planes.size(); ++index) {
        const std::span<const std::uint8_t> plane = planes[index];
        double sum = 0.0;
        double column_moment = 0.0;
        double row_moment = 0.0;
        // The box starts inside out, so the first pixel that counts sets all four sides.
        std::uint32_t left = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t top = left;
        std::uint32_t right = 0;
        std::uint32_t bottom = 0;
        bool boxed = false;
        for (std::uint32_t row = 0; row < height; ++row) {
            for (std::uint32_t column = 0; column < width; ++column) {
                const double value = plane[std::size_t{row} * width + column];
                sum += value;
                // Moments are taken at pixel centres, weighted by the mask value, so faint pixels
                // pull the centre less.
                column_moment += (column + 0.5) * value;
                row_moment += (row + 0.5) * value;
                // Just above half of 255; fainter pixels add to the coverage and the centre but do
                // not widen the box.
                if (value >= 128.0) {
                    boxed = true;
                    left = std::min(left, column);
                    right = std::max(right, column);
                    top = std::min(top, row);
                    bottom = std::max(bottom, row);
                }
            }
        }
        SegmentedInstance instance;
        // The mean value as a fraction: 255, 255, 0, 0 gives 510 / (4 * 255) = 0.5.
        instance.coverage = pixels == 0 ? 0.0 : sum / (static_cast<double>(pixels) * 255.0);
        if (boxed) {
            // The far sides are exclusive, hence the + 1: columns 2 to 5 of 10 give 0.2 to 0.6.
            // Without a pixel of 128 or more, the bounds stay as constructed.
            instance.bounds = InstanceBounds{
                static_cast<double>(left) / width, static_cast<double>(top) / height,
                static_cast<double>(right + 1) / width, static_cast<double>(bottom + 1) / height};
        }
        // A plane of zeros has no centre, and the divisions below need a sum above zero.
        if (sum > 0.0 && pixels > 0) {
            const double centre_x = column_moment / sum;
            const double centre_y = row_moment / sum;
            std::optional<double> best;
            // The centre itself may fall off the instance, as in a ring, so the point is the
            // nearest pixel the plane owns. If it owns none, the point stays unset by this search.
            for (std::uint32_t row = 0; row < height; ++row) {
                for (std::uint32_t column = 0; column < width; ++column) {
                    // A pixel without an owner compares unequal to every index and is skipped too.
                    if (owner[std::size_t{row} * width + column] != index) {
                        continue;
                    }
                    const double dx = column + 0.5 - centre_x;
                    const double dy = row + 0.5 - centre_y;
                    const double distance = dx * dx + dy * dy;
                    // Squared distances order the same as true ones; the strict comparison keeps
                    // the first of equals in row order.
                    if (!best.has_value() || distance < *best) {
                        best = distance;
                        instance.point =
                            InstancePoint{(column + 0.5) / width, (row + 0.5) / height};
                    }
                }
            }
        }
        instances.push_back(instance);
    }
    return instances;
}

std::vector<std::uint8_t> reduced_mask_plane(const BakedImage& masks, std::uint32_t plane,
                                             std::uint32_t width, std::uint32_t height) {
    PALOMIR_CHECK(
        masks.format == BakedFormat::unorm8 && plane < masks.channels && width > 0 && height > 0,
        "an 8-bit plane of the masks is reduced to a size that is not empty");
    const std::span<const std::uint8_t> source = plane_of(masks, plane);
    const std::uint64_t source_width = masks.width;
    const std::uint64_t source_height = masks.height;
    std::vector<std::uint8_t> reduced(std::size_t{width} * height);
    for (std::uint64_t i = 0; i < height; ++i) {
        // Cells come from integer bounds that leave no gaps: 10 columns reduced to 4 split at 0,
        // 2, 5, 7 and 10. The products are 64-bit so that large sizes don't wrap.
        const std::uint64_t y0 = i * source_height / height;
        const std::uint64_t y1 = std::max((i + 1) * source_height / height, y0 + 1);
        for (std::uint64_t k = 0; k < width; ++k) {
            const std::uint64_t x0 = k * source_width / width;
            // At least one source pixel per cell keeps `count` above zero when the target is
            // larger: 2 columns widened to 4 read columns 0, 0, 1, 1.
            const std::uint64_t x1 = std::max((k + 1) * source_width / width, x0 + 1);
            std::uint32_t sum = 0;
            for (std::uint64_t y = y0; y < y1; ++y) {
                for (std::uint64_t x = x0; x < x1; ++x) {
                    sum += source[y * source_width + x];
                }
            }
            const auto count = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
            // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3, not 2.
            reduced[i * width + k] = static_cast<std::uint8_t>((sum + count / 2) / count);
        }
    }
    return reduced;
}

}  // namespace palomir::engine
