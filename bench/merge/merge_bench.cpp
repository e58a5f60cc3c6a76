// Alignment, feature points and the consensus homography on pictures of the
// size screening and the panorama work on, with align_image_stack (Debian
// hugin-tools) aligning the same pair as the baseline when it is installed.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gray16_tiff.hpp"
#include "palomir/merge/alignment.hpp"
#include "palomir/merge/features.hpp"
#include "palomir/merge/homography_fit.hpp"
#include "palomir/merge/point_mapping.hpp"
#include "peer_tool.hpp"
#include "scratch_folder.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::bench {
namespace {

using detail::Alignment;
using detail::FeatureMatch;
using detail::FrameLuminance;
using detail::Luminance;

// A 24 MP frame read at a quarter of its size.
constexpr std::uint32_t kWidth = 1500;
constexpr std::uint32_t kHeight = 1000;
// The pair differs by a turn of the camera, which both aligners can express
// exactly; the peer is told the field of view.
constexpr double kFieldOfViewDegrees = 50.0;
// Equal to 2^-11. The floor and the clip go to frame_luminance for both frames alike, so a
// difference between the two luminances comes from the pictures and not from their limits.
constexpr float kFloor = 0.00048828125f;
constexpr float kClip = 0.9f;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Frame pixel to reference pixel for a camera turned by yaw, pitch and roll,
// both frames sharing the focal length of kFieldOfViewDegrees.
color::Matrix3 camera_turn(double yaw, double pitch, double roll) {
    // Half the width over the tangent of half the field: 750 / tan(25 degrees), about 1608 pixels.
    const double focal = (kWidth / 2.0) / std::tan(radians(kFieldOfViewDegrees / 2.0));
    const double cy = std::cos(radians(yaw)), sy = std::sin(radians(yaw));
    const double cp = std::cos(radians(pitch)), sp = std::sin(radians(pitch));
    const double cr = std::cos(radians(roll)), sr = std::sin(radians(roll));
    const color::Matrix3 about_y{{cy, 0, sy, 0, 1, 0, -sy, 0, cy}};
    const color::Matrix3 about_x{{1, 0, 0, 0, cp, -sp, 0, sp, cp}};
    const color::Matrix3 about_z{{cr, -sr, 0, sr, cr, 0, 0, 0, 1}};
    // The optical axis meets the frame in its middle, (750, 500), and pixels are square: one focal
    // length serves both directions.
    const color::Matrix3 k{{focal, 0, kWidth / 2.0, 0, focal, kHeight / 2.0, 0, 0, 1}};
    // Read from right to left: the inverse of k turns a pixel into a ray, the ray is turned by
    // yaw, then pitch, then roll, and k projects it again. The order matters, as turns about
    // different axes do not commute. k can always be inverted here, its determinant being the
    // focal length squared.
    return k * about_z * about_x * about_y * *color::inverse(k);
}

// One scene seen by two cameras, the mapping that truly links them, and the luminances the aligner
// takes as input. Errors in this file are measured against frame_to_reference.
struct Pair {
    Luminance reference;
    testing::WarpedPicture frame;
    color::Matrix3 frame_to_reference;
    FrameLuminance reference_luminance;
    FrameLuminance frame_luminance;
};

// Built on the first call and shared from then on. The benchmarks call it before their timed
// loops, so the cost of making the pictures is in none of the timings.
const Pair& pair() {
    static const Pair instance = [] {
        Pair p;
        p.frame_to_reference = camera_turn(0.8, -0.5, 1.2);
        // Scene seed 2024 is used for both pictures, which makes them show the same texture. The
        // noise seeds differ (1 and 2): equal noise in both frames would sit at the same pixels
        // and favour a mapping without any movement.
        p.reference = testing::textured_picture(kWidth, kHeight, 2024);
        testing::add_gaussian_noise(p.reference.values, 0.002, 1);
        p.frame = testing::camera_view(2024, p.frame_to_reference, kWidth, kHeight);
        testing::add_gaussian_noise(p.frame.picture.values, 0.002, 2);
        // The reference is passed with an empty mask, the turned frame with the mask of what its
        // view covers.
        p.reference_luminance = detail::frame_luminance(testing::rgba_rendition(p.reference, {}),
                                                        kWidth, kHeight, kFloor, kClip);
        p.frame_luminance =
            detail::frame_luminance(testing::rgba_rendition(p.frame.picture, p.frame.covered),
                                    kWidth, kHeight, kFloor, kClip);
        return p;
    }();
    return instance;
}

// What the peer achieved in this run, for the ratios reported by our aligner.
struct PeerResult {
    // Wall time of one iteration, and the largest distance from the true mapping in pixels.
    double seconds = 0;
    double error = 0;
};
// Empty until BM_AlignImageStack has run to its end. BM_AlignFrames reads it, so the peer must be
// registered first; when the peer is skipped or filtered out, it stays empty.
std::optional<PeerResult>& peer_result() {
    static std::optional<PeerResult> result;
    return result;
}

std::vector<std::uint16_t> to_16_bits(const Luminance& picture) {
    std::vector<std::uint16_t> samples(picture.values.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Clamped before the cast, so that noise beyond the range saturates instead of wrapping:
        // 1.01 gives 65535 and -0.01 gives 0. Rounding is to the nearest, 0.5 becoming 32768.
        samples[i] = static_cast<std::uint16_t>(
            std::lround(std::clamp(picture.values[i], 0.0f, 1.0f) * 65535.0f));
    }
    return samples;
}

// The grid of points over which errors are measured, as in the tests: the four
// corners and a 9 x 9 grid across the frame.
std::vector<detail::Point> error_grid() {
    std::vector<detail::Point> points;
    for (int j = 0; j <= 8; ++j) {
        for (int i = 0; i <= 8; ++i) {
            // Steps of 187.5 and 125 pixels. The corners are the end points of the grid itself: i
            // = 8 and j = 8 give (1500, 1000), so there are 81 points in all.
            points.push_back({kWidth * (i / 8.0), kHeight * (j / 8.0)});
        }
    }
    return points;
}

// Reads pairs until the end or the first text that is not a number.
std::optional<std::vector<detail::Point>> read_points(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<detail::Point> points;
    double x = 0;
    double y = 0;
    while (file >> x >> y) {
        points.push_back({x, y});
    }
    // The caller pairs points by index, so a short or overlong answer is refused as a whole: one
    // missing line would shift all the points after it.
    if (points.size() != error_grid().size()) {
        return std::nullopt;
    }
    return points;
}

// The peer's mapping from the frame to the reference, read back through its
// own coordinate tool (frame to panorama, panorama to reference) and compared
// with the true one over the error grid. Its pixel centres lie at whole
// coordinates, ours at +0.5. Nothing when the tool fails.
std::optional<double> peer_error(const std::filesystem::path& trafo,
                                 const std::filesystem::path& folder,
                                 const std::filesystem::path& project,
                                 const std::filesystem::path& log) {
    const std::filesystem::path frame_points = folder / "frame-points.txt";
    const std::filesystem::path panorama_points = folder / "panorama-points.txt";
    const std::filesystem::path reference_points = folder / "reference-points.txt";
    {
        // The block closes the stream, which writes out its buffer before the tool opens the file.
        // 17 significant digits carry a double through text unchanged.
        std::ofstream file(frame_points);
        file.precision(17);
        for (const detail::Point& point : error_grid()) {
            // From our pixel convention to the peer's: the frame's corner (0, 0) is written as
            // (-0.5, -0.5).
            file << point.x - 0.5 << ' ' << point.y - 0.5 << '\n';
        }
    }
    // Image 1 is the frame and image 0 the reference, in the order the files were given to the
    // aligner. The second call reads what the first one wrote, so it runs only if the first
    // succeeded.
    if (!run_tool(trafo, {project.string(), "1"}, log, frame_points, panorama_points) ||
        !run_tool(trafo, {"-r", project.string(), "0"}, log, panorama_points, reference_points)) {
        return std::nullopt;
    }
    const auto mapped = read_points(reference_points);
    if (!mapped) {
        return std::nullopt;
    }
    const std::vector<detail::Point> grid = error_grid();
    double largest = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const auto truth = detail::map_point(pair().frame_to_reference, grid[i].x, grid[i].y);
        // The half pixel is added back before comparing. The largest distance is kept rather than
        // a mean, so a mapping that fits the middle but drifts at one corner scores badly.
        largest = std::max(
            largest, std::hypot((*mapped)[i].x + 0.5 - truth->x, (*mapped)[i].y + 0.5 - truth->y));
    }
    return largest;
}

// User and system time of the finished child processes.
double children_cpu_seconds() {
    // The system adds a child in only once it has been waited for, and the figure is a total since
    // the process began: callers take the difference of two readings.
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Writes the pair as TIFF files, times whole runs of the tool, its start and file reading
// included, then measures the mapping in the project file it leaves. Success also fills
// peer_result for BM_AlignFrames.
void BM_AlignImageStack(benchmark::State& state) {
    const auto tool = find_tool("align_image_stack");
    const auto trafo = find_tool("pano_trafo");
    // Both tools are needed: the first aligns, the second is the way its mapping is read back.
    if (!tool || !trafo) {
        state.SkipWithError(
            "align_image_stack or pano_trafo is not installed (Debian package hugin-tools): "
            "the comparison with the peer is skipped");
        return;
    }
    const ScratchFolder folder("palomir-merge-bench");
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder for the peer's files");
        return;
    }
    const std::filesystem::path reference = folder.path() / "reference.tif";
    const std::filesystem::path frame = folder.path() / "frame.tif";
    const std::filesystem::path project = folder.path() / "pair.pto";
    const std::filesystem::path log = folder.path() / "peer.log";
    // Written ahead of the loop, so making the input files is not part of the peer's time.
    if (!write_gray16_tiff(reference, kWidth, kHeight, to_16_bits(pair().reference)) ||
        !write_gray16_tiff(frame, kWidth, kHeight, to_16_bits(pair().frame.picture))) {
        state.SkipWithError("the TIFF files for the peer cannot be written");
        return;
    }
    // Linear input, the true field of view, the frame aligned onto the
    // reference; otherwise the peer's defaults.
    const std::vector<std::string> arguments{"-l",
                                             "-f",
                                             std::to_string(kFieldOfViewDegrees),
                                             "--use-given-order",
                                             "--align-to-first",
                                             "-p",
                                             project.string(),
                                             reference.string(),
                                             frame.string()};
    const double children_before = children_cpu_seconds();
    // A clock of our own beside the library's, because the mean time per iteration has to be
    // stored for another benchmark.
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Each run must write its own project: with the old one left in place, a run that wrote
        // none would be judged by the mapping of the run before.
        std::filesystem::remove(project);
        if (!run_tool(*tool, arguments, log)) {
            state.SkipWithError("align_image_stack failed");
            return;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // Measures the project of the last iteration, outside the elapsed time taken above.
    const std::optional<double> error = peer_error(*trafo, folder.path(), project, log);
    if (!error) {
        state.SkipWithError("the peer's project file could not be read back through pano_trafo");
        return;
    }
    state.counters["error_px"] = *error;
    // The peer runs several threads: its processor time, beside the wall time.
    state.counters["cpu_ms"] = 1000.0 * (children_cpu_seconds() - children_before) /
                               static_cast<double>(state.iterations());
    // Set only here, after every check has passed, so the ratios are never formed from a failed
    // run.
    peer_result() = PeerResult{elapsed.count() / static_cast<double>(state.iterations()), *error};
}
// Real time is needed because the work happens in a child process, whose processor time the
// library does not count as ours. The number of runs is fixed at three.
BENCHMARK(BM_AlignImageStack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Times the alignment alone, on luminances that are already in memory, where the peer's time
// includes reading its files.
void BM_AlignFrames(benchmark::State& state) {
    const Pair& p = pair();
    std::optional<Alignment> last;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Result<Alignment> result =
            detail::align_frames(p.reference_luminance, p.frame_luminance, {}, std::nullopt);
        if (!result) {
            state.SkipWithError(describe_error(result.error()).c_str());
            return;
        }
        // Kept for the error, which is measured once after the loop on the last result.
        last = *result;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const double error =
        testing::mapping_error(last->homography, p.frame_to_reference, kWidth, kHeight);
    state.counters["error_px"] = error;
    // Without a peer result the two ratios are left out instead of being reported as zero.
    if (const auto& peer = peer_result()) {
        // Below 1 means that ours is faster: 0.1 s against the peer's 0.5 s gives 0.2. The error
        // ratio reads the same way.
        state.counters["time_vs_peer"] =
            elapsed.count() / static_cast<double>(state.iterations()) / peer->seconds;
        state.counters["error_vs_peer"] = error / peer->error;
    }
}
// Runs until three seconds have been gathered, whatever number of iterations that takes.
BENCHMARK(BM_AlignFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FindFeatures(benchmark::State& state) {
    const Luminance& picture = pair().reference;
    std::size_t found = 0;
    for (auto _ : state) {
        const std::vector<detail::Feature> features = detail::find_features(picture, 600);
        found = features.size();
        // Marks the result as used, so that the compiler cannot drop the search.
        benchmark::DoNotOptimize(features.data());
    }
    state.counters["features"] = static_cast<double>(found);
}
BENCHMARK(BM_FindFeatures)->Unit(benchmark::kMillisecond)->UseRealTime();

// Feeds the fit made-up matches whose true homography is known, so that neither feature finding
// nor matching affects its time or its error.
void BM_RansacHomography(benchmark::State& state) {
    const color::Matrix3 truth = pair().frame_to_reference;
    // The fixed seed gives the same matches in every run, which keeps timings comparable.
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> x_of(0.0, kWidth);
    std::uniform_real_distribution<double> y_of(0.0, kHeight);
    std::normal_distribution<double> jitter(0.0, 0.3);
    std::vector<FeatureMatch> matches;
    for (int i = 0; i < 600; ++i) {
        const double x = x_of(generator);
        const double y = y_of(generator);
        const auto mapped = detail::map_point(truth, x, y);
        // Even indices follow the true mapping with a jitter of 0.3 pixels, odd ones lead to a
        // random place: 300 good matches and 300 wrong ones. Braces evaluate their elements from
        // left to right, so the draws from the generator keep a fixed order.
        if (i % 2 == 0) {
            matches.push_back(
                {x, y, mapped->x + jitter(generator), mapped->y + jitter(generator), 1.0});
        } else {
            matches.push_back({x, y, x_of(generator), y_of(generator), 1.0});
        }
    }
    std::optional<detail::HomographyFit> fit;
    for (auto _ : state) {
        fit = detail::ransac_homography(matches, 12, 1.5);
        benchmark::DoNotOptimize(fit);
    }
    // Looks at the fit of the last iteration; a failure inside the loop does not end it early.
    if (!fit) {
        state.SkipWithError("no homography was found");
        return;
    }
    state.counters["error_px"] = testing::mapping_error(fit->homography, truth, kWidth, kHeight);
    // To be read against the 300 matches made to follow the truth; a wrong match can still land
    // near its true place by chance.
    state.counters["inliers"] = static_cast<double>(fit->inlier_count);
}
BENCHMARK(BM_RansacHomography)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace palomir::merge::bench
