#pragma once

// The trails a brush overlay draws itself while its strokes are not yet in a
// shown frame: one trail per stroke, the drafts that carried how many of its
// positions, trimmed as frames of newer drafts are shown. A plain value kept
// by the overlay; GUI thread only. (`BrushSettings` is in develop_values.hpp.)

#include <QPointF>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace palomir::develop {

class BrushTrails {
  public:
    struct Draft {
        std::uint64_t request = 0;
        std::size_t count = 0;
        friend bool operator==(const Draft&, const Draft&) = default;
    };

    struct Trail {
        std::string id;
        // Accepted pointer positions in the overlay's points, in drawing order.
        std::vector<QPointF> points;
        // Drafts that carried the stroke, oldest first.
        std::vector<Draft> drafts;
        // The draft request that carried the finished stroke.
        std::optional<std::uint64_t> ending;
        friend bool operator==(const Trail&, const Trail&) = default;
    };

    const std::vector<Trail>& trails() const { return trails_; }

    // Appends the point to the stroke's trail, starting one when there is none.
    void add(QPointF point, const std::string& id);
    // A draft carried the stroke's first `count` points; `ended` marks the end.
    void note(const std::string& id, std::size_t count, std::uint64_t request, bool ended);
    void remove(const std::string& id);
    // Drops the finished trails the shown frame holds and the drafts older
    // than the newest shown one.
    void settle(std::uint64_t shown);
    // What the shown frame does not hold yet, one list per trail, each
    // starting with the last covered point so that it joins the picture.
    std::vector<std::vector<QPointF>> visible(std::uint64_t shown) const;

    friend bool operator==(const BrushTrails&, const BrushTrails&) = default;

  private:
    std::vector<Trail> trails_;
};

}  // namespace palomir::develop
