#pragma once

// Hot pixels (registry operator "hot_pixels", adjustment "hot_pixels"):
// photosites of a prepared mosaic that are far brighter than their nearest
// neighbours of the same colour, such as the stuck or hot photosites of long
// exposures, are replaced by the brightest of those neighbours.
//
// The data are pure functions (any thread); the node is immutable and shared
// between graphs.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/kernels/hot_pixels.hpp"
#include "palomir/operators/raw_prepare.hpp"
#include "palomir/operators/site_gains.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct HotPixelsData {
    // Per colour (red, green, blue): the prepared level, before the
    // photosite's gain, above which a photosite may be hot.
    std::array<float, 3> thresholds{};
    // How many times brighter than its neighbours a hot photosite is; >= 1.
    float ratio = 1.0f;
    // Whether a pair of adjacent hot photosites is found too: each may then
    // have one neighbour that is not darker.
    bool pairs = false;
    SiteGains site_gains;
};

// The data of the adjustment's parameters: threshold (percent of the level at
// which a colour saturates) times each preparation coefficient, the ratio, and
// pairs when detection is "single_and_pairs".
HotPixelsData hot_pixels_data(const RawPrepareData& prepare, double threshold, double ratio,
                              std::string_view detection);

// Four same-colour neighbour offsets (dx, dy) per site of the pattern, sites
// row by row, eight integers each. A 2 x 2 pattern gets the photosites two
// steps away horizontally and vertically; a 6 x 6 pattern the four nearest of
// its colour within two photosites. Errors: INVALID_ARGUMENT "hot pixels
// cannot be found in this colour filter array" (argument "cfa").
Result<std::vector<std::int32_t>> neighbour_offsets(const io::CfaPattern& pattern);

// "hot_pixels", version 4: one-channel linear raw data with a 2 x 2 or 6 x 6
// red, green and blue pattern in and out, with a halo of two photosites.
class HotPixelsNode final : public pipeline::Node {
  public:
    // Contracts: thresholds finite and not negative, ratio finite and at least
    // 1, site_gains_valid.
    explicit HotPixelsNode(HotPixelsData data);

    const HotPixelsData& data() const { return data_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    HotPixelsData data_;
};

namespace detail {

// The CFA pattern of an accepted input (contract: it has one).
const io::CfaPattern& input_cfa(const pipeline::ImageDescriptor& descriptor);
// The neighbour offsets of an accepted input's pattern (contract: it has them).
std::vector<std::int32_t> offsets_of(const pipeline::ImageDescriptor& descriptor);

kernels::shared::HotPixelsParameters hot_pixels_parameters(
    const HotPixelsData& data, pipeline::ImageSize size, const io::CfaPattern& cfa,
    const GainLookup& lookup, const kernels::shared::TileGeometry& geometry);

}  // namespace detail

}  // namespace palomir::operators
