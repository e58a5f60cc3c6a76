#pragma once

// The hue, saturation and brightness operator: the hue shifted and the
// saturation and brightness scaled by a colour's hue, through eight reference
// colours (red, orange, yellow, green, cyan, blue, purple, magenta) and
// periodic monotone splines between them, in the perceptual space of the
// colour balance.
//
// compute_node_hues, hsl_data and data_valid are pure functions (the reference
// hues are derived once, on first use, under thread-safe initialisation);
// HslNode is immutable once built and shared between graphs; any thread.

#include <array>
#include <cstddef>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/kernels/hsl.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

inline constexpr std::size_t k_hsl_nodes = kernels::k_hsl_nodes;

// Index i is reference colour i, in the order above.
struct HslSettings {
    std::array<double, k_hsl_nodes> hue{};         // degrees, [-180, 180]
    std::array<double, k_hsl_nodes> saturation{};  // factors, [0, 2]
    std::array<double, k_hsl_nodes> brightness{};  // factors, [0, 2]
};

struct HslData {
    HslSettings settings;
    color::Matrix3 rgb_to_xyz;
    color::Matrix3 xyz_to_rgb;
    // The reference hues, then the hue shift (radians), saturation and
    // brightness splines: for each segment its value, slope, quadratic and
    // cubic coefficients.
    std::array<float, kernels::k_hsl_table_floats> tables{};
};

// The hue angles of the reference colours in the perceptual space, strictly
// increasing and less than one turn apart; computed once per process.
const std::array<double, k_hsl_nodes>& compute_node_hues();

// INVALID_ARGUMENT "the hue, saturation, and brightness cannot be changed",
// node by node (hue, then saturation, then brightness), then the matrix.
Result<HslData> hsl_data(const HslSettings& settings, const color::Matrix3& rgb_to_xyz);

// Whether hsl_data of the data's settings and matrix gives exactly its tables.
bool data_valid(const HslData& data);

// "hsl", version 2: one four-channel scene-linear input; alpha kept.
class HslNode final : public detail::PointwiseNode {
  public:
    // The data came from hsl_data (contract).
    explicit HslNode(HslData data);

    const HslData& data() const { return data_; }
    kernels::shared::HslParameters parameters(const kernels::shared::TileGeometry& geometry) const;

    std::string_view name() const override;
    std::uint32_t version() const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    HslData data_;
};

}  // namespace palomir::operators
