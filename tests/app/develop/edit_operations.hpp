#pragma once

// Edits the backend tests apply to a photo through the edit service: a
// parameter set to a number, a brush stroke painted on the photo itself (so
// it cannot go onto another), and a round heal spot over a speck of dust.

#include <string>

#include "palomir/v1/document.pb.h"

namespace palomir::develop::testing {

inline v1::Operation setNumber(const std::string& adjustment, const std::string& parameter,
                               double number) {
    v1::Operation operation;
    v1::SetParameter* set = operation.mutable_set_parameter();
    set->set_adjustment(adjustment);
    set->set_parameter(parameter);
    set->mutable_value()->set_number(number);
    return operation;
}

// One painted stroke "s1" across the lower half.
inline void addPaintedStroke(v1::SelectionPart& part) {
    v1::BrushStroke* stroke = part.mutable_brush()->add_strokes();
    stroke->set_id("s1");
    stroke->set_mode(v1::BRUSH_MODE_PAINT);
    stroke->set_radius(0.05);
    stroke->set_feather(50);
    stroke->set_flow(100);
    for (double x : {0.2, 0.3, 0.4}) {
        v1::BrushPoint* point = stroke->add_points();
        point->set_x(x);
        point->set_y(0.6);
        point->set_pressure(1);
    }
}

// The heal spot "dust" near the top right, its source a little to the right.
inline v1::Operation insertDustSpot() {
    v1::Operation operation;
    v1::RetouchSpot* spot = operation.mutable_insert_retouch_spot()->mutable_spot();
    spot->set_id("dust");
    spot->set_enabled(true);
    spot->set_mode(v1::RETOUCH_MODE_HEAL);
    v1::RetouchEllipse* ellipse = spot->mutable_ellipse();
    ellipse->mutable_centre()->set_x(0.7);
    ellipse->mutable_centre()->set_y(0.2);
    ellipse->set_radius_x(0.02);
    ellipse->set_radius_y(0.02);
    spot->mutable_source_offset()->set_x(0.05);
    spot->set_feather(50);
    spot->set_opacity(100);
    return operation;
}

}  // namespace palomir::develop::testing
