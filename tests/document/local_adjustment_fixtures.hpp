#pragma once

// Valid local adjustments and retouch spots for the tests to break one field
// at a time, and readable failure output for statuses and errors.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "palomir/document/local_adjustment.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir {

inline void PrintTo(const Error& error, std::ostream* out) { *out << describe_error(error); }

}  // namespace palomir

namespace palomir::document::testing {

inline std::vector<BrushPoint> brush_points(std::size_t count) {
    return std::vector<BrushPoint>(count, BrushPoint{.x = 0.5, .y = 0.5, .pressure = 1});
}

inline BrushStroke brush_stroke(std::string id, std::size_t points = 2) {
    return BrushStroke{.id = std::move(id),
                       .mode = BrushMode::paint,
                       .radius = 0.05,
                       .feather = 50,
                       .flow = 100,
                       .points = brush_points(points),
                       .auto_mask = false};
}

// A valid adjustment of one linear gradient.
inline LocalAdjustment local_adjustment(std::string id) {
    LocalAdjustment adjustment;
    adjustment.id = std::move(id);
    adjustment.name = "Sky";
    adjustment.amount = 100;
    adjustment.selection.parts.push_back(SelectionPart{
        .kind = LinearGradient{.start = {0.5, 0}, .end = {0.5, 0.6}},
    });
    adjustment.settings = {{"exposure", -0.5}};
    return adjustment;
}

// A valid healing spot shaped as an ellipse.
inline RetouchSpot retouch_spot(std::string id) {
    return RetouchSpot{
        .id = std::move(id),
        .enabled = true,
        .mode = RetouchMode::heal,
        .shape =
            RetouchEllipse{
                .centre = {0.3, 0.4}, .radius_x = 0.02, .radius_y = 0.03, .rotation = 15},
        .source_offset = {0.05, -0.02},
        .feather = 40,
        .opacity = 100};
}

// Asserts failure with exactly `expected` (message, code and every detail).
inline void expect_failure(const Status& status, const Error& expected) {
    ASSERT_FALSE(status.ok()) << "expected " << describe_error(expected);
    EXPECT_EQ(status.error(), expected);
}

inline void expect_success(const Status& status) {
    EXPECT_TRUE(status.ok()) << describe_error(status.error());
}

}  // namespace palomir::document::testing
