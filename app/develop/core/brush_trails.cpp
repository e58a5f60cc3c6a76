/*
 * Keeps the painted points of each stroke until a rendered frame contains them. add() gathers
 * points under a stroke's id, and note() records how many of them a render request covered and
 * whether it was the last. Given the request of the frame on show, visible() returns the parts not
 * yet in it, and settle() discards what is no longer needed.
 */
#include <algorithm>

#include "palomir/develop/brush_values.hpp"

namespace palomir::develop {
namespace {

// The newest draft that the frame of request `shown` contains.
std::vector<BrushTrails::Draft>::const_iterator newestShown(
    const std::vector<BrushTrails::Draft>& drafts, std::uint64_t shown) {
    // Searches from the back, so the draft noted last wins among those the frame contains.
    for (auto it = drafts.end(); it != drafts.begin();) {
        --it;
        if (it->request <= shown) return it;
    }
    return drafts.end();
}

bool endShown(const BrushTrails::Trail& trail, std::uint64_t shown) {
    // A trail without a noted end is never over, whatever frame is on show.
    return trail.ending && *trail.ending <= shown;
}

}  // namespace

void BrushTrails::add(QPointF point, const std::string& id) {
    auto it =
        std::find_if(trails_.begin(), trails_.end(), [&](const Trail& t) { return t.id == id; });
    if (it != trails_.end()) {
        it->points.push_back(point);
        return;
    }
    Trail trail;
    trail.id = id;
    trail.points.push_back(point);
    trails_.push_back(std::move(trail));
}

void BrushTrails::note(const std::string& id, std::size_t count, std::uint64_t request,
                       bool ended) {
    auto it =
        std::find_if(trails_.begin(), trails_.end(), [&](const Trail& t) { return t.id == id; });
    // An id without a trail, such as one already removed or settled, is ignored.
    if (it == trails_.end()) return;
    it->drafts.push_back(Draft{request, count});
    if (ended) it->ending = request;
}

void BrushTrails::remove(const std::string& id) {
    std::erase_if(trails_, [&](const Trail& t) { return t.id == id; });
}

void BrushTrails::settle(std::uint64_t shown) {
    std::erase_if(trails_, [&](const Trail& t) { return endShown(t, shown); });
    for (Trail& trail : trails_) {
        const auto newest = newestShown(trail.drafts, shown);
        if (newest == trail.drafts.end()) continue;
        const std::uint64_t kept = newest->request;
        // The draft found is kept, since visible() still needs its count; only those with lower
        // requests go.
        std::erase_if(trail.drafts, [&](const Draft& d) { return d.request < kept; });
    }
}

std::vector<std::vector<QPointF>> BrushTrails::visible(std::uint64_t shown) const {
    std::vector<std::vector<QPointF>> parts;
    for (const Trail& trail : trails_) {
        if (endShown(trail, shown)) continue;
        const auto newest = newestShown(trail.drafts, shown);
        const std::size_t covered = newest == trail.drafts.end() ? 0 : newest->count;
        if (covered >= trail.points.size()) continue;
        // Starts at the last covered point, so the line joins what the frame already shows. With
        // 10 points and 6 covered it begins at index 5; with none covered, at 0.
        const std::size_t from = covered > 0 ? covered - 1 : 0;
        parts.emplace_back(trail.points.begin() + static_cast<std::ptrdiff_t>(from),
                           trail.points.end());
    }
    return parts;
}

}  // namespace palomir::develop
