/*
 * Works out the marks and piles of photos to show for a camera, including the frames between two
 * units. When no morph is running, marks and items come straight from the current camera. During a
 * morph both cameras are evaluated: marks cross-fade, while the finer piles travel between their
 * own places and their parent pile. progress drives both, and piles supplies the resting geometry
 * that items blends.
 */
#include "palomir/library/timeline_content.hpp"

#include <algorithm>

namespace palomir::library {
namespace {

// Eases with zero slope at both ends: 0, 0.5 and 1 map to themselves, while 0.25 gives about 0.16.
double smooth(double t) { return t * t * (3 - 2 * t); }

}  // namespace

double TimelineContent::printWidth(double scale) {
    // Three quarters of a slot, kept within 30 to 64: a slot of 60 gives 45, a slot of 100 gives
    // 64.
    return std::min(std::max(0.75 * scale * TimelineCamera::kBinWidth, 30.0), 64.0);
}

double TimelineContent::progressAt(std::optional<double> morphStart, double phase) {
    // Without a start the morph counts as finished, which makes morphing false.
    if (!morphStart) return 1;
    return std::clamp(phase - *morphStart, 0.0, 1.0);
}

bool TimelineContent::morphing() const {
    return morphFrom && progress < 1 && morphFrom->unit != camera.unit;
}

std::vector<TimelineMark> TimelineContent::marks(TimeUnit unit, double center, double scale,
                                                 double opacity) const {
    const double slot = scale * TimelineCamera::kBinWidth;
    // One slot of margin on each side keeps bins whose centres are just outside the view but which
    // still reach into it.
    const auto range =
        TimelineCamera::binRange(-slot, layout.width + slot, layout.width, center, scale);
    std::vector<TimelineMark> marks;
    if (!range) return marks;
    marks.reserve(std::size_t(range->last - range->first + 1));
    for (std::int64_t i = range->first; i <= range->last; ++i)
        marks.push_back(
            TimelineMark{unit, i, layout.width / 2 + slot * (double(i) - center), slot, opacity});
    return marks;
}

std::vector<TimelineMark> TimelineContent::marks() const {
    if (!morphing()) return marks(camera.unit, camera.center, camera.scale, 1);
    std::vector<TimelineMark> all =
        marks(morphFrom->unit, morphFrom->center, morphFrom->scale, 1 - progress);
    std::vector<TimelineMark> next = marks(camera.unit, camera.center, camera.scale, progress);
    all.insert(all.end(), next.begin(), next.end());
    return all;
}

std::map<std::int64_t, PileItem> TimelineContent::piles(TimeUnit unit, double center,
                                                        double scale) const {
    std::map<std::int64_t, PileItem> piles;
    if (!bins) return piles;
    const TimelineBins& of = bins(unit);
    const double slot = scale * TimelineCamera::kBinWidth;
    const auto range =
        TimelineCamera::binRange(-slot, layout.width + slot, layout.width, center, scale);
    if (!range) return piles;
    const double width = printWidth(scale);
    // Whichever is smaller: the bins in view or the bins that hold photos.
    const auto add = [&](std::int64_t i, const QStringList& ids) {
        piles.emplace(
            i, PileItem{unit, i, ids, layout.width / 2 + slot * (double(i) - center),
                        layout.pileHeight(std::size_t(ids.size()), of.largest, width), width, 1});
    };
    // range is not empty here, so the difference cannot go negative before the unsigned cast. With
    // 20 bins in view and 3 holding photos, 19 < 3 fails and the 3 are walked.
    if (std::uint64_t(range->last - range->first) < of.versions.size()) {
        for (std::int64_t i = range->first; i <= range->last; ++i)
            if (const auto found = of.versions.find(i); found != of.versions.end())
                add(i, found->second);
    } else {
        for (const auto& [i, ids] : of.versions)
            if (i >= range->first && i <= range->last) add(i, ids);
    }
    return piles;
}

std::vector<PileItem> TimelineContent::items() const {
    std::vector<PileItem> items;
    if (!morphing()) {
        for (auto& [i, item] : piles(camera.unit, camera.center, camera.scale))
            items.push_back(std::move(item));
        return items;
    }
    // Relies on coarser units comparing less, as does the sort at the end.
    const bool zoomingIn = morphFrom->unit < camera.unit;
    const TimelineCamera& fineCamera = zoomingIn ? camera : *morphFrom;
    const TimelineCamera& coarseCamera = zoomingIn ? *morphFrom : camera;
    const double p = progress;
    // 0 places the fine piles on their parent and 1 at their own places, so zooming out runs the
    // same path backwards.
    const double blend = zoomingIn ? smooth(p) : smooth(1 - p);
    // Zooming in, fine piles are opaque from p = 0.625 and coarse ones gone by 0.4. Zooming out,
    // fine piles start fading at 0.35, and coarse ones appear from 0.3.
    const double fineOpacity =
        zoomingIn ? std::min(1.6 * p, 1.0) : std::max(1 - 1.8 * std::max(p - 0.35, 0.0), 0.0);
    const double coarseOpacity =
        zoomingIn ? std::max(1 - 2.5 * p, 0.0) : std::clamp((p - 0.3) * 1.8, 0.0, 1.0);

    auto fine = piles(fineCamera.unit, fineCamera.center, fineCamera.scale);
    auto coarse = piles(coarseCamera.unit, coarseCamera.center, coarseCamera.scale);
    for (auto& [i, item] : fine) {
        // The bin's first second identifies the coarse bin that contains it.
        const std::int64_t parent = index(coarseCamera.unit, start(item.unit, i));
        double x = 0;
        double height = item.height;
        double width = item.printWidth;
        if (const auto found = coarse.find(parent); found != coarse.end()) {
            x = found->second.x;
            height = found->second.height;
            width = found->second.printWidth;
        } else {
            // A parent missing from coarse still has a position by its index; height and width
            // then stay the pile's own.
            x = layout.width / 2 + coarseCamera.spacing() * (double(parent) - coarseCamera.center);
        }
        item.x = x + blend * (item.x - x);
        item.height = height + blend * (item.height - height);
        item.printWidth = width + blend * (item.printWidth - width);
        item.opacity = fineOpacity;
        items.push_back(std::move(item));
    }
    // Must follow the fine loop, which reads these piles before they are moved from.
    for (auto& [i, item] : coarse) {
        item.opacity = coarseOpacity;
        items.push_back(std::move(item));
    }
    // Puts the coarser unit's piles before the finer ones, each in index order.
    std::stable_sort(items.begin(), items.end(), [](const PileItem& a, const PileItem& b) {
        if (a.unit != b.unit) return a.unit < b.unit;
        return a.index < b.index;
    });
    return items;
}

}  // namespace palomir::library
