#pragma once

// The curves operator: the tone curve and the red, green and blue curves in
// one node. Curves act on a logarithmic axis of 16 stops, from 10 stops below
// to 6 stops above middle grey (0.1845); the tone curve acts on each channel
// or on luminance only, scaling the channels together so colours keep their
// ratios.
//
// validate_curve, curves_data and curve_table are pure functions; CurvesNode
// is immutable once built and shared between graphs; any thread.

#include <cstdint>
#include <string_view>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/kernels/curves.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

enum class CurveInterpolation : std::uint8_t {
    monotone_spline = 0,
    cubic_spline = 1,
    hermite_spline = 2,
};

struct CurvePoint {
    double x = 0.0;
    double y = 0.0;
};

// The neutral curve is (0, 0), (1, 1) with the monotone spline.
struct Curve {
    std::vector<CurvePoint> points{{0.0, 0.0}, {1.0, 1.0}};
    CurveInterpolation interpolation = CurveInterpolation::monotone_spline;
};

// How the tone curve treats colour.
enum class ColorPreservation : std::uint8_t {
    per_channel = 0,  // each of red, green and blue through the curve
    luminance = 1,    // luminance through the curve, the channels scaled alike
};

struct CurvesSettings {
    Curve tone;
    ColorPreservation mode = ColorPreservation::per_channel;
    Curve red;
    Curve green;
    Curve blue;
};

struct CurvesData {
    CurvesSettings settings;
    // Linear Rec.2020 to XYZ: its Y row weighs luminance.
    color::Matrix3 rgb_to_xyz;
};

// INVALID_ARGUMENT "the curve is not usable" with `name` as the argument
// unless the curve has 2 to 20 points, each within [0, 1] on both axes and
// each at least 0.001 to the right of the one before.
Status validate_curve(std::string_view name, std::span<const CurvePoint> points);

// Validates tone, red, green and blue in that order (named "tone", "red",
// "green", "blue"); the first failure is returned.
Result<CurvesData> curves_data(const CurvesSettings& settings);

// The kernels' form of a valid curve (contract): its points with the slope of
// its interpolation at each.
kernels::shared::CurveTable curve_table(const Curve& curve);

// Whether the curve leaves every value as it is: two points or more, each with
// x equal to y.
bool is_identity(const Curve& curve);

// "curves", version 1: one four-channel scene-linear input; the tone curve
// (when it is no identity), then the colour curves (when one is no identity),
// alpha kept.
class CurvesNode final : public detail::PointwiseNodeOf<CurvesData> {
  public:
    // The settings are valid (contract).
    explicit CurvesNode(CurvesData data);

    // The kernel's block for `geometry`.
    kernels::shared::CurvesParameters parameters(
        const kernels::shared::TileGeometry& geometry) const;

    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;
};

}  // namespace palomir::operators
