// The panorama's pair matching and camera solution on twelve synthetic frames
// of 6000 x 4000 pixels read at 1.5 MP (two rows of six), beside Hugin's
// cpfind --multirow and autooptimiser (Debian hugin-tools) on the same frames
// when installed: time, and the rotation and focal errors against the truth.
// Also the grouping of the largest selection the merge service accepts.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "gray16_tiff.hpp"
#include "hugin_project.hpp"
#include "palomir/merge/camera_solution.hpp"
#include "palomir/merge/grouping.hpp"
#include "palomir/merge/panorama_frames.hpp"
#include "panorama_views.hpp"
#include "peer_tool.hpp"
#include "scratch_folder.hpp"

namespace palomir::merge::bench {
namespace {

using detail::CameraSolution;
using detail::Feature;
using detail::FramePair;
using detail::PanoramaFrame;

// The read size is kFull times kScale: 6000 x 0.25 = 1500 and 4000 x 0.25 = 1000. These constants
// must change together, because focal lengths and tolerances below pass between the two sizes by
// dividing by kScale.
constexpr std::uint32_t kReadWidth = 1500;
constexpr std::uint32_t kReadHeight = 1000;
constexpr pipeline::ImageSize kFull{6000, 4000};
constexpr double kScale = 0.25;
constexpr double kFieldOfViewDegrees = 60.0;
constexpr std::size_t kFrames = 12;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Focal length in pixels of the read size: 750 / tan(30 degrees) is about 1299.0. Dividing by
// kScale gives the full-size value, about 5196.2.
double read_focal() { return (kReadWidth / 2.0) / std::tan(radians(kFieldOfViewDegrees / 2.0)); }

// The views and the frames in the shoot are filled in the same loop, so index i means the same
// camera in both.
struct Shoot {
    std::unique_ptr<testing::PanoramaShoot> shoot = std::make_unique<testing::PanoramaShoot>();
    std::vector<detail::Luminance> views;
};

// Built on first use and then shared, so the rendering is paid once and every benchmark here sees
// the same frames. A benchmark has to reach it before its timed loop, or the rendering is timed
// too.
const Shoot& shoot() {
    static const Shoot instance = [] {
        Shoot s;
        // The environment as sharp as the frames: one of its pixels per frame
        // pixel at the horizon.
        const auto width = static_cast<std::uint32_t>(2.0 * std::numbers::pi * read_focal());
        // With the focal length of about 1299.0 this gives 8162 pixels for the full circle.
        const testing::Environment environment = testing::panorama_environment(width, 2025);
        const testing::ViewOptics optics{.width = kReadWidth,
                                         .height = kReadHeight,
                                         .focal = read_focal(),
                                         .k1 = 0.0,
                                         .k2 = 0.0,
                                         .radius = 0.0,
                                         .vignetting = 0.0,
                                         .gain = 1.0};
        for (std::size_t i = 0; i < kFrames; ++i) {
            // Frames 0 to 5 stand at yaws 0, 40 ... 200 with pitch 14, frames 6 to 11 at 3, 43 ...
            // 203 with pitch -14. Neighbours in a row therefore share about 20 of their 60
            // degrees.
            const double yaw = 40.0 * double(i % 6) + (i >= 6 ? 3.0 : 0.0);
            const double pitch = i < 6 ? 14.0 : -14.0;
            // A small tilt of less than 0.7 degrees either way, different from frame to frame but
            // the same in every run.
            const double roll = 0.7 * std::sin(double(i));
            const color::Matrix3 rotation = testing::camera_rotation(yaw, pitch, roll);
            s.views.push_back(testing::render_view(environment, rotation, optics));
            testing::add_view(*s.shoot, environment, rotation, optics, kFull);
        }
        return s;
    }();
    return instance;
}

std::vector<PanoramaFrame> read_frames() {
    // The shoot is const but its unique_ptr does not pass that on, which is what lets the engine
    // be used through a non-const reference here.
    testing::PanoramaShoot& p = *shoot().shoot;
    std::vector<PanoramaFrame> frames;
    for (const Frame& frame : p.frames) {
        auto read = detail::read_panorama_frame(p.engine, frame, kScale, {});
        if (read) {
            frames.push_back(std::move(*read));
        }
    }
    return frames;
}

const std::vector<std::vector<Feature>>& features() {
    static const std::vector<std::vector<Feature>> instance = [] {
        std::vector<std::vector<Feature>> lists;
        for (const PanoramaFrame& frame : read_frames()) {
            lists.push_back(frame.features);
        }
        return lists;
    }();
    return instance;
}

const std::vector<FramePair>& pairs() {
    // 2.0 / kScale is 8: two pixels of the read size expressed in full-size pixels.
    // BM_MatchFramePairs must pass the same value to time the matching that the camera solution is
    // fed with.
    static const std::vector<FramePair> instance =
        detail::match_frame_pairs(features(), 2.0 / kScale);
    return instance;
}

struct Errors {
    double rotation_degrees = 0.0;
    double focal = 0.0;
};

// The largest angle between a frame's rotation relative to the reference and
// the true one, so that neither side's choice of world matters.
Errors errors_of(const std::vector<std::optional<color::Matrix3>>& rotations, double focal,
                 double true_focal, std::size_t reference) {
    const auto& truth = shoot().shoot->rotations;
    // The focal error is relative, so both lengths only need the same pixel size: 5248 against
    // 5196 gives about 0.01.
    Errors errors{.rotation_degrees = 0.0, .focal = std::abs(focal / true_focal - 1.0)};
    for (std::size_t i = 0; i < truth.size(); ++i) {
        if (!rotations[i] || !rotations[reference]) {
            // An unplaced frame makes the result infinite, and the later std::max calls keep it
            // so. When the reference itself is unplaced, this happens for every frame.
            errors.rotation_degrees = std::numeric_limits<double>::infinity();
            continue;
        }
        // The transpose of a rotation is its inverse. If a side's world is turned by W, both
        // factors carry it and (R W)(Q W)^T = R Q^T, so W cancels out.
        const color::Matrix3 estimated = *rotations[i] * detail::transposed(*rotations[reference]);
        const color::Matrix3 expected = truth[i] * detail::transposed(truth[reference]);
        errors.rotation_degrees =
            std::max(errors.rotation_degrees, testing::rotation_error_degrees(estimated, expected));
    }
    return errors;
}

void BM_ReadPanoramaFrames(benchmark::State& state) {
    // Renders the shoot before the timer starts, leaving only the reading in the loop.
    shoot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_frames());
    }
    // The count is that of the first frame alone. The cached lists may be read here for the first
    // time, but the timed loop is over by then.
    state.counters["features"] = double(features()[0].size());
}
BENCHMARK(BM_ReadPanoramaFrames)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_MatchFramePairs(benchmark::State& state) {
    // Fetched before the loop so that reading the frames is not counted as matching.
    const auto& lists = features();
    std::size_t found = 0;
    for (auto _ : state) {
        found = detail::match_frame_pairs(lists, 2.0 / kScale).size();
    }
    state.counters["pairs"] = double(found);
}
BENCHMARK(BM_MatchFramePairs)->Unit(benchmark::kMillisecond);

void BM_SolveCameras(benchmark::State& state) {
    const auto& found = pairs();
    // With the argument 1, the true focal length is known beforehand.
    const std::optional<double> prior =
        state.range(0) == 1 ? std::optional(read_focal() / kScale) : std::nullopt;
    std::optional<CameraSolution> solution;
    for (auto _ : state) {
        // Index kFrames / 2 = 6 is also the reference given to errors_of below; the two should
        // stay equal.
        solution = detail::solve_cameras(found, kFrames, kFrames / 2, prior, std::nullopt,
                                         0.8 * kFull.width);
    }
    // Checked once after the loop, since the solution is dereferenced from here on.
    if (!solution) {
        state.SkipWithError("no camera solution");
        return;
    }
    const Errors errors =
        errors_of(solution->rotations, solution->focal, read_focal() / kScale, kFrames / 2);
    state.counters["rotation_error_deg"] = errors.rotation_degrees;
    state.counters["focal_error"] = errors.focal;
    state.counters["rms_px"] = solution->rms;
}
BENCHMARK(BM_SolveCameras)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::vector<std::uint16_t> to_16_bits(const detail::Luminance& picture) {
    std::vector<std::uint16_t> samples(picture.values.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The clamp comes before the conversion because 16 bits would wrap: 1.01 would become
        // 66190 and be stored as 654. Rounding takes 0.5 to 32768.
        samples[i] = static_cast<std::uint16_t>(
            std::lround(std::clamp(picture.values[i], 0.0f, 1.0f) * 65535.0f));
    }
    return samples;
}

double children_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_HuginCpfindAutooptimiser(benchmark::State& state) {
    const auto pto_gen = find_tool("pto_gen");
    const auto cpfind = find_tool("cpfind");
    const auto autooptimiser = find_tool("autooptimiser");
    if (!pto_gen || !cpfind || !autooptimiser) {
        state.SkipWithError(
            "pto_gen, cpfind or autooptimiser is not installed (Debian package hugin-tools): "
            "the comparison with the peer is skipped");
        return;
    }
    const ScratchFolder folder("palomir-panorama-bench");
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder for the peer's files");
        return;
    }
    // The peer starts from the field of view given as the argument (the true
    // one is 60 degrees).
    std::vector<std::string> generate{"-f", std::to_string(state.range(0)), "-o",
                                      (folder.path() / "start.pto").string()};
    for (std::size_t i = 0; i < kFrames; ++i) {
        const std::filesystem::path file = folder.path() / ("frame-" + std::to_string(i) + ".tif");
        // The files are listed in frame order, which lets the project's images be compared with
        // the true rotations by index.
        if (!write_gray16_tiff(file, kReadWidth, kReadHeight, to_16_bits(shoot().views[i]))) {
            state.SkipWithError("the TIFF files for the peer cannot be written");
            return;
        }
        generate.push_back(file.string());
    }
    const std::filesystem::path log = folder.path() / "peer.log";
    const std::filesystem::path points = folder.path() / "points.pto";
    const std::filesystem::path optimised = folder.path() / "optimised.pto";
    if (!run_tool(*pto_gen, generate, log)) {
        state.SkipWithError("pto_gen failed");
        return;
    }
    // Read after pto_gen has run, so that its processor time stays out of the figure, as its wall
    // time stays out of the loop.
    const double children_before = children_cpu_seconds();
    for (auto _ : state) {
        // The order matters: autooptimiser reads the points file that cpfind writes, and is not
        // started when cpfind fails.
        if (!run_tool(*cpfind,
                      {"--multirow", "-o", points.string(), (folder.path() / "start.pto").string()},
                      log) ||
            !run_tool(*autooptimiser,
                      {"-a", "-m", "-l", "-s", "-o", optimised.string(), points.string()}, log)) {
            state.SkipWithError("cpfind or autooptimiser failed");
            return;
        }
    }
    const std::vector<HuginImage> images = read_hugin_project(optimised).images;
    // Guards images[0] and the indexing in errors_of, which expects one rotation for each true
    // one.
    if (images.size() != kFrames) {
        state.SkipWithError("the peer's project file has not one image line a frame");
        return;
    }
    std::vector<std::optional<color::Matrix3>> rotations;
    rotations.reserve(images.size());
    for (const HuginImage& image : images) {
        rotations.push_back(testing::camera_rotation(image.yaw, image.pitch, image.roll));
    }
    // The peer saw the TIFFs at the read size, so its focal length is compared with read_focal()
    // without dividing by kScale.
    const double focal = (kReadWidth / 2.0) / std::tan(radians(images[0].field_of_view / 2.0));
    const Errors errors = errors_of(rotations, focal, read_focal(), kFrames / 2);
    state.counters["rotation_error_deg"] = errors.rotation_degrees;
    state.counters["focal_error"] = errors.focal;
    state.counters["hfov_deg"] = images[0].field_of_view;
    // The peer runs several threads: its processor time, beside the wall time.
    state.counters["cpu_ms"] = 1000.0 * (children_cpu_seconds() - children_before) /
                               static_cast<double>(state.iterations());
}
// The work is done in child processes, so wall time is the measure. Starting from 50 degrees puts
// the initial focal length at about 1608 pixels, some 24% too long, which shows how well the peer
// recovers from a wrong guess.
BENCHMARK(BM_HuginCpfindAutooptimiser)
    ->Arg(60)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Bursts of five handheld shots, brackets of three and long exposures, shuffled
// so that the sort does its share.
std::vector<CaptureFacts> selection(std::size_t count) {
    std::vector<CaptureFacts> photos;
    photos.reserve(count);
    double time = 1.7e9;
    for (std::size_t i = 0; i < count; ++i) {
        // The kind changes every five photos: 0 to 4 are a burst, 5 to 9 a bracket, 10 to 14 long
        // exposures, then a burst again at 15.
        const std::size_t kind = (i / 5) % 3;
        // In a bracket the time follows i % 3 as half, one and two times 0.01 s: photos 5 to 9 get
        // 0.02, 0.005, 0.01, 0.02 and 0.005.
        const double exposure_time = kind == 0   ? 0.01
                                     : kind == 1 ? 0.01 * std::exp2(double(i % 3) - 1.0)
                                                 : 4.0;
        // Each block of five starts 120 s after the photo before it. Inside a block the step is
        // the exposure plus half a second, such as 0.51 s in a burst and 4.5 s among long
        // exposures.
        time += (i % 5 == 0) ? 120.0 : exposure_time + 0.5;
        photos.push_back(CaptureFacts{.capture_time = time,
                                      .name = "IMG_" + std::to_string(10000 + i),
                                      .camera = "Camera",
                                      .lens = "Lens",
                                      .focal_length = 35.0,
                                      .exposure_time = exposure_time,
                                      .aperture = 8.0,
                                      .iso = 100.0,
                                      .width = 6000,
                                      .height = 4000});
    }
    for (std::size_t i = 0; i < count; ++i) {
        // A fixed stride instead of a random generator gives the same order in every run. With
        // 5000 photos, photo 1 changes places with 2919. The modulo is not reached for a count of
        // zero, as the loop is then empty.
        std::swap(photos[i], photos[(i * 7919) % count]);
    }
    return photos;
}

void BM_FindGroups(benchmark::State& state) {
    // Built and shuffled before the loop, so only the grouping is timed.
    const std::vector<CaptureFacts> photos = selection(std::size_t(state.range(0)));
    std::size_t groups = 0;
    for (auto _ : state) {
        groups = find_groups(photos).size();
    }
    state.counters["groups"] = double(groups);
}
BENCHMARK(BM_FindGroups)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::merge::bench
