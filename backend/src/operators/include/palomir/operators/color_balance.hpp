#pragma once

// The colour balance operator: vibrance, saturation and brilliance, worked in
// the perceptual space and held inside the working space's gamut, and the
// four colour grading wheels (global, shadows, midtones, highlights), which
// tint and brighten the picture in log RGB through soft luminance masks; one
// node for both.
//
// color_balance_data, color_balance_parameters and gamut_table are pure apart
// from the gamut cache, which holds the last working space's table behind a
// mutex (any thread). ColorBalanceNode is immutable once built and shared
// between graphs; any thread.

#include <array>
#include <memory>
#include <optional>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/kernels/color_balance.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// The squared colourfulness of the gamut boundary at k_gamut_bins hues.
using GamutTable = std::array<float, kernels::k_gamut_bins>;

struct ColorWheel {
    double hue = 0.0;         // degrees, [0, 360]
    double saturation = 0.0;  // [0, 1]
    double luminance = 0.0;   // [-1, 1]
};

struct ColorBalanceSettings {
    double vibrance = 0.0;    // [-1, 1]
    double saturation = 0.0;  // [-1, 1]
    double brilliance = 0.0;  // [-1, 1]
    ColorWheel global;
    ColorWheel shadows;
    ColorWheel midtones;
    ColorWheel highlights;
    double blending = 0.0;  // [0, 1]
    double balance = 0.0;   // [-1, 1]
};

struct ColorBalanceData {
    ColorBalanceSettings settings;
    color::Matrix3 rgb_to_xyz;
    // The gamut table of rgb_to_xyz, shared with the cache; never null.
    std::shared_ptr<const GamutTable> gamut;
};

// INVALID_ARGUMENT "a colour balance setting is not usable" for the first
// setting out of its range, a matrix that is not finite and invertible, or a
// wheel whose tint lies outside the working space. On success the gamut table
// comes from the gamut cache.
Result<ColorBalanceData> color_balance_data(const ColorBalanceSettings& settings,
                                            const color::Matrix3& rgb_to_xyz);

// The kernel's block for `geometry`.
kernels::shared::ColorBalanceParameters color_balance_parameters(
    const ColorBalanceData& data, const kernels::shared::TileGeometry& geometry);

namespace detail {

// The tint of a wheel: the log of the working-space colour of its hue at half
// its saturation relative to that colour's luminance, then its luminance.
// Empty when the colour or its luminance is not positive.
std::optional<kernels::shared::WheelTint> wheel_tint(const ColorWheel& wheel,
                                                     const color::Matrix3& srgb_to_working,
                                                     const color::Matrix3& rgb_to_xyz);

// The gamut table of the RGB space of `rgb_to_xyz`, computed afresh.
GamutTable gamut_table(const color::Matrix3& rgb_to_xyz);

// The table of the cache: the stored one when the matrix equals the last
// request's, otherwise a new one that replaces it.
std::shared_ptr<const GamutTable> cached_gamut_table(const color::Matrix3& rgb_to_xyz);

}  // namespace detail

// "color_balance", version 3: one four-channel scene-linear input; alpha kept.
class ColorBalanceNode final : public detail::PointwiseNode {
  public:
    // The data hold a gamut table (contract).
    explicit ColorBalanceNode(ColorBalanceData data);

    const ColorBalanceData& data() const { return data_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    ColorBalanceData data_;
};

}  // namespace palomir::operators
