#pragma once

#include <QUuid>

namespace palomir::style {

// One control point of a tone curve: input level x, output level y, both
// nominally 0…1 (nothing here checks that). The id keys the point across edits,
// in lists and gestures; a caller adding a point passes QUuid::createUuid().
class CurvePoint {
  public:
    CurvePoint(QUuid id, double x, double y) : x(x), y(y), id_(id) {}

    const QUuid& id() const { return id_; }

    double x = 0.0;
    double y = 0.0;

    // Equal only with the same id as well as the same place.
    friend bool operator==(const CurvePoint& a, const CurvePoint& b) {
        return a.id_ == b.id_ && a.x == b.x && a.y == b.y;
    }

  private:
    QUuid id_;
};

}  // namespace palomir::style
