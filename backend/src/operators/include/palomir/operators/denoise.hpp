#pragma once

// Classical denoising (registry operator "denoise", method "classical"):
// sensor noise removed from the scene-referred working picture in 17 step
// nodes. A noise line (variance = intercept + slope x level) is fitted per
// camera channel to block variances of the full-resolution picture brought
// back to camera RGB and divided by the camera gains; a generalized Anscombe
// transform per channel makes the noise uniform and a local basis splits it
// into luminance and two chroma channels; five à trous B3-spline levels give
// the bands, whose noise is measured on flat tiles; every band coefficient is
// shrunk (non-negative garrote) and the change is transformed back and added
// to the input.
//
// The data functions are pure (any thread); add_denoise changes only the
// graph it is given, on the thread that plans; the nodes and the camera gains
// they share are immutable and shared between graphs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/io/raw_metadata.hpp"
#include "palomir/kernels/denoise.hpp"
#include "palomir/operators/site_gains.hpp"
#include "palomir/operators/step_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// Fractions in [0, 1].
struct DenoiseSettings {
    double luminance = 0.0;         // strength of luminance denoising
    double luminance_detail = 0.0;  // luminance detail kept (lowers the threshold)
    double color = 0.0;             // strength of chroma denoising
    double color_detail = 0.0;      // chroma detail kept
};

// True when neither luminance nor colour is denoised.
bool is_identity(const DenoiseSettings& settings);

// A grid of per-colour gains over the oriented picture: point (i, m) stands
// for the position ((i + 0.5) / width, (m + 0.5) / height) of the picture;
// three gains (red, green, blue) per point, row-major. By default one point of
// gains 1.
struct CameraGains {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<float> gains{1.0f, 1.0f, 1.0f};
};

struct DenoiseData {
    DenoiseSettings settings;
    color::Matrix3 camera_to_working;  // camera RGB to linear Rec.2020
    color::Matrix3 working_to_camera;  // its inverse
    CameraGains camera_gains;
};

// Checks the settings (each finite and in [0, 1], in the order luminance,
// luminance_detail, color, color_detail), the matrix (finite, with a finite
// inverse) and the gains (a non-empty grid of three positive finite gains
// per point). Errors: INVALID_ARGUMENT "the denoise setting <name> is not
// usable: not in [0, 1]", "the denoise matrix is not usable" (argument
// "camera_to_working") or "the denoise camera gains are not usable" (argument
// "camera_gains").
Result<DenoiseData> denoise_data(const DenoiseSettings& settings,
                                 const color::Matrix3& camera_to_working, CameraGains camera_gains);

// The camera gains of a RAW mosaic: one point of the base gain without gain
// maps, else a 64 x 64 grid of the mean gain of each colour's sites in the
// pattern period under each point. Contracts: site_gains_valid, a pattern of
// red, green and blue sites, a sensor at least one period large.
CameraGains camera_gains_of(const SiteGains& gains, const io::CfaPattern& cfa,
                            io::Orientation orientation, pipeline::ImageSize sensor_size);

// Where the band statistics take the stabilised picture and levels 1 to 3
// from. By default the step computes both itself from the picture, for the
// flat blocks alone, the only blocks whose statistics are read, so that the
// picture's levels are computed once, for the shrinkage, and no stabilised
// picture of the whole image is made for the statistics; `stabilized_step`
// computes the levels of the flat blocks from the stabilising step's image;
// the level steps' images, read for every block, are the reference both are
// tested against (the same picture and the same statistics of every flat
// block; the other blocks' variances are 0 in the other two).
enum class BandLevels : std::uint8_t {
    flat_blocks,
    stabilized_step,
    level_steps,
};

// Adds the 17 steps (with their partial sums, minima and the levels' blur)
// after `input`, the four-channel linear Rec.2020 picture, measuring the
// camera noise on `full_resolution` when given, and returns the last node,
// whose cache policy is `output_policy`: a checkpoint where the picture is
// rendered again and again with only later steps changing (a viewport), so
// that such a render reads the denoised cells instead of denoising again;
// none where it is rendered once (an export), which then holds no cells.
// Error: INVALID_ARGUMENT "denoise reads four-channel linear Rec.2020"
// (argument "input" or "full_resolution"); the graph is unchanged then.
// Contracts: both nodes in the graph, !is_identity(data.settings).
Result<pipeline::NodeId> add_denoise(
    pipeline::Graph& graph, pipeline::NodeId input, std::optional<pipeline::NodeId> full_resolution,
    const DenoiseData& data, BandLevels band_levels = BandLevels::flat_blocks,
    pipeline::CachePolicy output_policy = pipeline::CachePolicy::none);

enum class DenoiseStep : std::uint8_t {
    camera_levels = 0,
    camera_statistics = 1,
    camera_histograms = 2,
    camera_buckets = 3,
    camera_parts = 4,
    camera_noise = 5,
    flat_partials = 6,
    flat_blocks = 7,
    stabilized = 8,
    wavelet_level = 9,
    band_statistics = 10,
    band_histograms = 11,
    band_buckets = 12,
    band_parts = 13,
    band_noise = 14,
    shrunk = 15,
    apply = 16,
    // The band statistics with levels 1 to 3 of the flat blocks computed in
    // the step (BandLevels::stabilized_step), in place of band_statistics.
    flat_band_statistics = 17,
    // The same with the stabilised rows of the flat blocks computed in the
    // step too, from the picture, the camera noise and the blurred levels
    // (BandLevels::flat_blocks).
    picture_band_statistics = 18,
};

inline constexpr std::size_t k_denoise_steps = 19;

// What every node of the subgraph carries.
struct DenoiseSetup {
    DenoiseSettings settings;
    color::Matrix3 working_to_camera;
    color::Matrix3 camera_to_working;
    pipeline::ImageSize size;       // the image the step works on
    pipeline::ImageSize full_size;  // the full-resolution picture
    std::uint32_t scale = 1;        // pixels per side of a camera level
    std::uint32_t level = 0;        // the wavelet level, 1 to 5
    std::uint32_t cells = 1;        // cells per tile side of the flat partials
    std::shared_ptr<const CameraGains> camera_gains;
};

class DenoiseNode final
    : public detail::StepNode<DenoiseStep, detail::StepDescription, k_denoise_steps> {
  public:
    // The step's cache policy is its table's unless `policy` is given.
    DenoiseNode(DenoiseStep step, DenoiseSetup setup,
                std::optional<pipeline::CachePolicy> policy = std::nullopt);

    const DenoiseSetup& setup() const { return setup_; }

    std::uint32_t version() const override;
    pipeline::CachePolicy cache_policy() const override { return policy_; }
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    bool reads_own_pixel(std::size_t index) const override;
    bool computes_each_pixel_alone() const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    DenoiseSetup setup_;
    pipeline::CachePolicy policy_;
};

namespace detail {

// The kernels' block of a setup: offsets 88 to 251 filled, the tile geometry
// and input origins zero, the levels size 1 x 1.
kernels::shared::DenoiseParameters denoise_parameters(const DenoiseSetup& setup);

// The levels' side s and the levels' blur sigma V / s for a picture of `size`.
struct DenoiseScale {
    std::uint32_t scale;
    double sigma;
};
DenoiseScale denoise_scale(pipeline::ImageSize size);

}  // namespace detail

}  // namespace palomir::operators
