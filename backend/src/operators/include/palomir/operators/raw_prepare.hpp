#pragma once

// RAW preparation (registry operator "raw_prepare"): the raw sensor values of
// a colour-filter-array mosaic become linear, white-balanced photosite values.
// Each photosite loses its black level, is divided by the span up to the white
// level and multiplied by the white-balance coefficient of its colour (the
// multipliers that make the D65 white neutral) and by its gain. A green
// photosite at the white level then reads its gain.
//
// The data are pure functions (any thread); the node is immutable and shared
// between graphs.

#include <array>

#include "palomir/foundation/error.hpp"
#include "palomir/io/black_levels.hpp"
#include "palomir/io/raw_image.hpp"
#include "palomir/kernels/raw_prepare.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/operators/site_gains.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct RawPrepareData {
    // One component; the level of photosite (x, y) is value (x mod width) +
    // width * (y mod height).
    io::BlackLevels black_levels{1, 1, 1, {0.0f}};
    // The raw value at which the sensor saturates.
    float white_level = 1.0f;
    // White-balance multipliers of red, green and blue photosites.
    std::array<float, 3> coefficients{1.0f, 1.0f, 1.0f};
    SiteGains site_gains;
};

// The preparation data of a RAW mosaic: its black levels reduced to their
// smallest period, its white level, the D65 multipliers of its camera
// calibration (green 1) and its site gains. Errors: INVALID_ARGUMENT
// "raw_prepare needs one component per pixel" (argument "image") and "the
// white level is not above every black level"; those of camera_calibration,
// d65_multipliers and site_gains_of, unchanged.
Result<RawPrepareData> raw_prepare_data(const io::RawImage& image);

// A finite white level above every black level, and black levels of one
// component.
bool levels_valid(const io::BlackLevels& black_levels, float white_level);

// Every coefficient finite and greater than 0.
bool coefficients_valid(const std::array<float, 3>& coefficients);

// "raw_prepare", version 3: one-channel raw sensor data with a red, green and
// blue colour filter array in; linear raw data of the same size out, whose
// peak is the largest gain times the largest coefficient.
class RawPrepareNode final : public detail::PointwiseNode {
  public:
    // Contracts: levels_valid, coefficients_valid and site_gains_valid.
    explicit RawPrepareNode(RawPrepareData data);

    const RawPrepareData& data() const { return data_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    RawPrepareData data_;
};

namespace detail {

// The kernel's block for an input of `size` with a `cfa` pattern.
kernels::shared::RawPrepareParameters raw_prepare_parameters(
    const RawPrepareData& data, const io::CfaPattern& cfa, const GainLookup& lookup,
    const kernels::shared::TileGeometry& geometry);

}  // namespace detail

}  // namespace palomir::operators
