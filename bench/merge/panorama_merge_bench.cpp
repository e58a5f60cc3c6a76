// The whole panorama merge served from memory by the fake engine: five frames
// of 6000 x 4000 pixels 35 degrees apart, and a full turn of twelve frames of
// 1500 x 1000 pixels, each written as a DNG file. Reported: time (one
// iteration each, process CPU time), peak memory, the rotation and focal
// errors of the camera solution the merge's own steps find on the same frames
// and the PSNR of the written panorama against the environment it shows, seen
// in the same projection. Both sets also end to end, from camera mosaic DNG
// files through the real engine (time, processor time and peak memory). In
// the same run, Hugin's command-line chain (Debian hugin-tools and enblend:
// pto_gen, cpfind --multirow, cpclean, autooptimiser -a -m -l -s, pano_modify
// --canvas=AUTO --crop=AUTO, nona -m TIFF_m, enblend) on 16-bit TIFFs of the
// same frames, skipped with a message when absent: wall and processor time,
// peak memory, rotation and focal error from its optimised project, and the
// PSNR of its blended panorama against the environment in the projection it
// chose. The three are printed side by side when the process ends.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../resident_memory.hpp"
#include "gray16_tiff.hpp"
#include "hugin_project.hpp"
#include "merged_dng.hpp"
#include "palomir/merge/camera_solution.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "palomir/merge/panorama_frames.hpp"
#include "palomir/merge/panorama_projection.hpp"
#include "panorama_views.hpp"
#include "peer_tool.hpp"
#include "real_engine.hpp"
#include "scratch_folder.hpp"

namespace palomir::merge::bench {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFieldOfViewDegrees = 60.0;
// The merge reads its frames for their features at this scale.
constexpr double kFeatureScale = 0.25;

using palomir::bench::peak_memory_mib;
using palomir::bench::reset_peak_memory;
using palomir::bench::status_bytes;

double focal_of(std::uint32_t width) {
    return (width / 2.0) / std::tan(kFieldOfViewDegrees / 2.0 * kPi / 180.0);
}

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Shoot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Degrees the frames span together across and up.
    double horizontal = 0.0;
    double vertical = 0.0;
    testing::Environment environment;
    std::unique_ptr<testing::PanoramaShoot> shoot = std::make_unique<testing::PanoramaShoot>();
};

std::unique_ptr<Shoot> make_shoot(std::uint32_t width, std::uint32_t height,
                                  std::uint32_t environment_width,
                                  const std::vector<double>& yaws) {
    auto s = std::make_unique<Shoot>();
    s->width = width;
    s->height = height;
    s->horizontal = yaws.back() - yaws.front() + kFieldOfViewDegrees;
    s->vertical = 2.0 * std::atan(height / 2.0 / focal_of(width)) * 180.0 / kPi;
    s->environment = testing::panorama_environment(environment_width, 2026);
    const testing::ViewOptics optics{.width = width,
                                     .height = height,
                                     .focal = focal_of(width),
                                     .k1 = 0.0,
                                     .k2 = 0.0,
                                     .radius = 0.0,
                                     .vignetting = 0.0,
                                     .gain = 1.0};
    for (double yaw : yaws) {
        testing::add_view(*s->shoot, s->environment, testing::camera_rotation(yaw, 0.0), optics,
                          {width, height});
    }
    return s;
}

enum class Set { five, turn };

const Shoot& shoot_of(Set set) {
    if (set == Set::five) {
        static const std::unique_ptr<Shoot> five =
            make_shoot(6000, 4000, 8192, {0.0, 35.0, 70.0, 105.0, 140.0});
        return *five;
    }
    static const std::unique_ptr<Shoot> turn = [] {
        std::vector<double> yaws;
        yaws.reserve(12);
        for (int i = 0; i < 12; ++i) {
            yaws.push_back(30.0 * i);
        }
        return make_shoot(1500, 1000, static_cast<std::uint32_t>(2.0 * kPi * focal_of(1500)), yaws);
    }();
    return *turn;
}

const char* name_of(Set set) { return set == Set::five ? "five 6000x4000" : "turn 12x1500x1000"; }

// One side's figures; a negative value was not measured.
struct Figures {
    double wall = -1.0;
    double cpu = -1.0;
    double peak = -1.0;
    double rotation_degrees = -1.0;
    double focal_error = -1.0;
    double psnr = -1.0;
};

enum class Side { memory, engine, hugin };

// Each side of each set, printed side by side when the process ends (after
// the benchmark table).
class Summary {
  public:
    ~Summary() {
        if (runs_.empty()) return;
        std::printf(
            "\nPanorama merge beside Hugin's chain: wall s / processor s / peak MiB / "
            "rotation error deg / focal error / PSNR dB\n");
        std::printf("%-18s %-42s %-42s %-42s\n", "", "palomir from memory",
                    "palomir through the engine", "hugin");
        for (const auto& [set, sides] : runs_) {
            std::printf("%-18s %-42s %-42s %-42s\n", name_of(set), cell(sides[0]).c_str(),
                        cell(sides[1]).c_str(), cell(sides[2]).c_str());
        }
        std::printf("aim: palomir faster than Hugin at equal or better error\n");
    }
    void add(Set set, Side side, const Figures& figures) {
        runs_[set][static_cast<std::size_t>(side)] = figures;
    }

  private:
    static std::string cell(const std::optional<Figures>& figures) {
        if (!figures) return "skipped";
        const auto number = [](double value, const char* format) {
            if (value < 0.0) return std::string("-");
            std::array<char, 32> text{};
            std::snprintf(text.data(), text.size(), format, value);
            return std::string(text.data());
        };
        return number(figures->wall, "%.2f") + " / " + number(figures->cpu, "%.2f") + " / " +
               number(figures->peak, "%.0f") + " / " + number(figures->rotation_degrees, "%.3f") +
               " / " + number(figures->focal_error, "%.4f") + " / " + number(figures->psnr, "%.1f");
    }
    std::map<Set, std::array<std::optional<Figures>, 3>> runs_;
};

Summary summary;

// The largest angle between a frame's rotation relative to the reference and
// the true one, so that neither side's choice of world matters; infinite when
// a frame is not placed.
double rotation_error(const std::vector<std::optional<color::Matrix3>>& rotations,
                      const std::vector<color::Matrix3>& truth, std::size_t reference) {
    double largest = 0.0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        if (i >= rotations.size() || !rotations[i] || !rotations[reference]) {
            return std::numeric_limits<double>::infinity();
        }
        const color::Matrix3 estimated = *rotations[i] * detail::transposed(*rotations[reference]);
        const color::Matrix3 expected = truth[i] * detail::transposed(truth[reference]);
        largest = std::max(largest, testing::rotation_error_degrees(estimated, expected));
    }
    return largest;
}

// The merge's camera solution is not part of its result: the same steps it
// takes (features at a quarter scale, pairs, cameras without a focal prior)
// on the same frames give it again.
std::optional<detail::CameraSolution> our_solution(const Shoot& s) {
    testing::PanoramaShoot& p = *s.shoot;
    std::vector<std::vector<detail::Feature>> features;
    for (const Frame& frame : p.frames) {
        auto read = detail::read_panorama_frame(p.engine, frame, kFeatureScale, {});
        if (!read.ok()) return std::nullopt;
        features.push_back(std::move(read->features));
    }
    const std::vector<detail::FramePair> pairs =
        detail::match_frame_pairs(features, 2.0 / kFeatureScale);
    return detail::solve_cameras(pairs, p.frames.size(), p.frames.size() / 2, std::nullopt,
                                 std::hypot(s.width, s.height) / 2.0, 0.8 * double(s.width));
}

// Where the written panorama of the five frames lies in the world. The merge
// levels its cameras and turns the widest gap behind the viewer, so the
// plane's centre looks along its reference, the middle frame; the frames lie
// symmetric about it, and so does the cropped picture up to the solution's
// errors, the steps of the yaw and the crop's choice: its corner is searched
// over 512 pixels (about 5.6 degrees) either way. The projection is the one
// the merge chooses for the frames' spans (200 x 42 degrees, far from its
// thresholds), the canvas focal the solved one (the merge's scale is 1).
testing::PanoramaPlacement placement_of(const Shoot& s, const testing::MergedDng& dng,
                                        double solved_focal) {
    return testing::PanoramaPlacement{
        .projection = detail::automatic_projection(s.horizontal, s.vertical),
        .focal = solved_focal,
        .reference = s.shoot->rotations[s.shoot->rotations.size() / 2],
        .left = -(dng.width / 2.0),
        .top = -(dng.height / 2.0),
        .search = 512};
}

MergeSettings settings(bool keeps_edges) {
    return MergeSettings{.kind = MergeKind::panorama,
                         .scale = 1.0,
                         .removes_movement = false,
                         .aligns = true,
                         .keeps_edges = keeps_edges,
                         .projection = 0};
}

// One merge of the set, timed, with its peak memory and its cameras' errors.
void merge_set(benchmark::State& state, Set set) {
    const Shoot& s = shoot_of(set);
    const ScratchFolder folder("palomir-panorama-merge");
    const std::filesystem::path path = folder.path() / "panorama.dng";
    Figures figures;
    pipeline::ImageSize size;
    reset_peak_memory();
    const double resident = status_bytes("VmRSS") / (1024.0 * 1024.0);
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto merged =
            merge_photos(s.shoot->engine, s.shoot->frames, settings(set == Set::turn),
                         {.path = path,
                          .existing = ExistingFile::replace,
                          .software = "bench",
                          .scratch_folder = {}},
                         {}, {});
        if (!merged.ok()) {
            state.SkipWithError(merged.error().message().c_str());
            return;
        }
        size = merged->size;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    figures.wall = wall.count() / double(state.iterations());
    figures.cpu = (cpu_seconds(RUSAGE_SELF) - cpu_before) / double(state.iterations());
    figures.peak = peak_memory_mib();
    state.counters["megapixels"] = double(size.width) * size.height / 1e6;
    state.counters["peak_MiB"] = figures.peak;
    // The frames the fake engine holds are resident before the merge starts.
    state.counters["added_MiB"] = figures.peak - resident;
    const std::optional<detail::CameraSolution> solution = our_solution(s);
    if (solution) {
        const std::size_t reference = s.shoot->frames.size() / 2;
        figures.rotation_degrees =
            rotation_error(solution->rotations, s.shoot->rotations, reference);
        figures.focal_error = std::abs(solution->focal / focal_of(s.width) - 1.0);
        state.counters["rotation_error_deg"] = figures.rotation_degrees;
        state.counters["focal_error"] = figures.focal_error;
    }
    if (const auto dng = testing::read_merged_dng(path)) {
        const color::Matrix3& reference = s.shoot->rotations[s.shoot->rotations.size() / 2];
        if (set == Set::turn) {
            figures.psnr = testing::full_turn_psnr(*dng, s.environment, reference, 3);
        } else if (solution) {
            figures.psnr = testing::panorama_psnr(*dng, s.environment,
                                                  placement_of(s, *dng, solution->focal), 6);
        }
        state.counters["psnr_db"] = figures.psnr;
    }
    summary.add(set, Side::memory, figures);
}

void BM_PanoramaFiveLargeFrames(benchmark::State& state) { merge_set(state, Set::five); }
BENCHMARK(BM_PanoramaFiveLargeFrames)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

void BM_PanoramaFullTurn(benchmark::State& state) { merge_set(state, Set::turn); }
BENCHMARK(BM_PanoramaFullTurn)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

// A frame as the fake engine serves it at full size, one float a pixel.
std::vector<float> frame_values(testing::PanoramaShoot& shoot, std::size_t index) {
    const Frame& frame = shoot.frames[index];
    return testing::full_size_values(shoot.engine, frame.path, frame.document);
}

std::vector<std::uint16_t> to_16_bits(std::span<const float> values) {
    std::vector<std::uint16_t> samples(values.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            static_cast<std::uint16_t>(std::lround(std::clamp(values[i], 0.0f, 1.0f) * 65535.0f));
    }
    return samples;
}

// The set as camera mosaic DNG files through the real engine: time,
// processor time and peak memory (the engine's caches count too).
void merge_through_engine(benchmark::State& state, Set set) {
    const Shoot& s = shoot_of(set);
    RealEngine engine;
    if (!engine.ok()) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    const ScratchFolder folder("palomir-panorama-merge");
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < s.shoot->frames.size(); ++i) {
        const std::vector<float> view = frame_values(*s.shoot, i);
        const std::uint32_t width = s.width;
        // In the camera's colours of a grey.
        const palomir::testing::LinearPicture light = [&view, width](std::uint32_t x,
                                                                     std::uint32_t y) {
            const float v = view[std::size_t{y} * width + x];
            return std::array<float, 3>{0.5f * v, v, 0.7f * v};
        };
        Result<Frame> frame = engine.write_frame(
            folder.path() / ("view-" + std::to_string(i) + ".dng"), s.width, s.height, light);
        if (!frame.ok()) {
            state.SkipWithError(describe_error(frame.error()).c_str());
            return;
        }
        frames.push_back(std::move(frame).value());
    }
    Figures figures;
    reset_peak_memory();
    const double resident = status_bytes("VmRSS") / (1024.0 * 1024.0);
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto started = std::chrono::steady_clock::now();
    pipeline::ImageSize size;
    for (auto _ : state) {
        const auto merged = merge_photos(engine.frames(), frames, settings(set == Set::turn),
                                         {.path = folder.path() / "panorama.dng",
                                          .existing = ExistingFile::replace,
                                          .software = "bench",
                                          .scratch_folder = {}},
                                         {}, {});
        if (!merged.ok()) {
            state.SkipWithError(describe_error(merged.error()).c_str());
            return;
        }
        size = merged->size;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    figures.wall = wall.count() / double(state.iterations());
    figures.cpu = (cpu_seconds(RUSAGE_SELF) - cpu_before) / double(state.iterations());
    figures.peak = peak_memory_mib();
    state.counters["cpu_s"] = figures.cpu;
    state.counters["peak_MiB"] = figures.peak;
    // The frames the fake engine holds for the other benchmarks are resident
    // before the merge starts.
    state.counters["added_MiB"] = figures.peak - resident;
    state.counters["megapixels"] = double(size.width) * size.height / 1e6;
    summary.add(set, Side::engine, figures);
}

void BM_PanoramaFiveLargeFramesThroughEngine(benchmark::State& state) {
    merge_through_engine(state, Set::five);
}
BENCHMARK(BM_PanoramaFiveLargeFramesThroughEngine)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_PanoramaFullTurnThroughEngine(benchmark::State& state) {
    merge_through_engine(state, Set::turn);
}
BENCHMARK(BM_PanoramaFullTurnThroughEngine)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The blended panorama: its first channel (0 to 1), its alpha when it has
// one, and its position on the canvas from its TIFF tags.
struct Blended {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> values;
    std::vector<bool> covered;
    double x = 0.0;
    double y = 0.0;
};

std::optional<Blended> read_blended(const std::filesystem::path& path) {
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return std::nullopt;
    }
    Blended blended;
    std::uint16_t bits = 0;
    std::uint16_t channels = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &blended.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &blended.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    float position = 0.0f;
    float resolution = 0.0f;
    if (TIFFGetField(tiff, TIFFTAG_XPOSITION, &position) &&
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution)) {
        blended.x = double(position) * resolution;
    }
    if (TIFFGetField(tiff, TIFFTAG_YPOSITION, &position) &&
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &resolution)) {
        blended.y = double(position) * resolution;
    }
    bool ok = bits == 16 && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tiff);
    if (ok) {
        const std::size_t pixels = std::size_t{blended.width} * blended.height;
        blended.values.resize(pixels);
        blended.covered.assign(pixels, true);
        std::vector<std::uint16_t> line(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
        for (std::uint32_t row = 0; row < blended.height && ok; ++row) {
            ok = TIFFReadScanline(tiff, line.data(), row) >= 0;
            for (std::uint32_t column = 0; ok && column < blended.width; ++column) {
                const std::size_t at = std::size_t{row} * blended.width + column;
                blended.values[at] = line[std::size_t{column} * channels] / 65535.0f;
                if (channels == 2) {
                    blended.covered[at] = line[std::size_t{column} * channels + 1] > 0;
                }
            }
        }
    }
    TIFFClose(tiff);
    if (!ok) {
        return std::nullopt;
    }
    return blended;
}

// The direction in Hugin's world of a point of its panorama (pixels from the
// canvas centre); nothing for projections other than rectilinear (0),
// cylindrical (1) and equirectangular (2).
std::optional<color::Vector3> hugin_direction(const HuginPanorama& panorama, double x, double y) {
    const double field = panorama.field_of_view * kPi / 180.0;
    if (panorama.projection == 0) {
        const double scale = (panorama.width / 2.0) / std::tan(field / 2.0);
        return color::Vector3{{x / scale, y / scale, 1.0}};
    }
    const double scale = panorama.width / field;
    const double longitude = x / scale;
    if (panorama.projection == 1) {
        return color::Vector3{{std::sin(longitude), y / scale, std::cos(longitude)}};
    }
    if (panorama.projection == 2) {
        const double latitude = y / scale;
        return color::Vector3{{std::sin(longitude) * std::cos(latitude), std::sin(latitude),
                               std::cos(longitude) * std::cos(latitude)}};
    }
    return std::nullopt;
}

// PSNR of the blended panorama against the environment in Hugin's projection,
// carried into the true world through image 0's orientation; the panorama's
// place on the canvas (its tags, the crop or the corner) and a shift of up to
// two pixels searched.
double psnr_of_blended(const Blended& blended, const HuginProject& project, const Shoot& s) {
    const HuginImage& first = project.images[0];
    const color::Matrix3 to_world = detail::transposed(s.shoot->rotations[0]) *
                                    testing::camera_rotation(first.yaw, first.pitch, first.roll);
    const std::uint32_t step = blended.width > 4000 ? 6 : 3;
    const std::vector<std::pair<double, double>> origins{
        {blended.x, blended.y},
        {project.panorama.crop_left, project.panorama.crop_top},
        {0.0, 0.0}};
    double best = -1.0;
    for (const auto& [origin_x, origin_y] : origins) {
        for (int shift_y = -2; shift_y <= 2; ++shift_y) {
            for (int shift_x = -2; shift_x <= 2; ++shift_x) {
                double error = 0.0;
                std::size_t count = 0;
                for (std::uint32_t y = 4; y + 4 < blended.height; y += step) {
                    for (std::uint32_t x = 4; x + 4 < blended.width; x += step) {
                        const std::size_t at = std::size_t{y} * blended.width + x;
                        if (!blended.covered[at]) continue;
                        const auto direction = hugin_direction(
                            project.panorama,
                            origin_x + x + 0.5 + 0.5 * shift_x - project.panorama.width / 2.0,
                            origin_y + y + 0.5 + 0.5 * shift_y - project.panorama.height / 2.0);
                        if (!direction) return -1.0;
                        const double truth =
                            testing::sample_environment(s.environment, to_world * *direction);
                        const double d = blended.values[at] - truth;
                        error += d * d;
                        ++count;
                    }
                }
                if (count > 0) {
                    best = std::max(best, 10.0 * std::log10(1.0 / (error / double(count))));
                }
            }
        }
    }
    return best;
}

void BM_HuginPanorama(benchmark::State& state) {
    const Set set = state.range(0) == 0 ? Set::five : Set::turn;
    state.SetLabel(name_of(set));
    const std::vector<std::string> names{"pto_gen",     "cpfind", "cpclean", "autooptimiser",
                                         "pano_modify", "nona",   "enblend"};
    std::map<std::string, std::filesystem::path> tools;
    for (const std::string& name : names) {
        const auto found = find_tool(name);
        if (!found) {
            state.SkipWithError((name +
                                 " is not installed (Debian packages hugin-tools, enblend): the "
                                 "comparison with the peer is skipped")
                                    .c_str());
            return;
        }
        tools[name] = *found;
    }
    const Shoot& s = shoot_of(set);
    const ScratchFolder folder("palomir-panorama-hugin");
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder for the peer's files");
        return;
    }
    const std::filesystem::path& dir = folder.path();
    std::vector<std::string> generate{"-f", std::to_string(kFieldOfViewDegrees), "-o",
                                      (dir / "start.pto").string()};
    for (std::size_t i = 0; i < s.shoot->frames.size(); ++i) {
        const std::filesystem::path file = dir / ("frame-" + std::to_string(i) + ".tif");
        if (!write_gray16_tiff(file, s.width, s.height, to_16_bits(frame_values(*s.shoot, i)))) {
            state.SkipWithError("the TIFF files for the peer cannot be written");
            return;
        }
        generate.push_back(file.string());
    }
    const std::filesystem::path log = dir / "peer.log";
    const auto pto = [&dir](const char* name) { return (dir / name).string(); };
    Figures figures;
    long peak = 0;
    // Each step's time and memory as it ends: the chain can run for minutes.
    const auto run_step = [&](const std::string& name, const std::vector<std::string>& arguments) {
        long step_peak = 0;
        const auto step_started = std::chrono::steady_clock::now();
        if (!run_tool(tools[name], arguments, log, std::nullopt, std::nullopt, &step_peak)) {
            return false;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - step_started;
        std::fprintf(stderr, "%s %s: %.1f s, %.0f MiB\n", name_of(set), name.c_str(), took.count(),
                     double(step_peak) / 1024.0);
        peak = std::max(peak, step_peak);
        return true;
    };
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::vector<std::pair<std::string, std::vector<std::string>>> steps{
            {"pto_gen", generate},
            {"cpfind", {"--multirow", "-o", pto("points.pto"), pto("start.pto")}},
            {"cpclean", {"-o", pto("clean.pto"), pto("points.pto")}},
            {"autooptimiser",
             {"-a", "-m", "-l", "-s", "-o", pto("optimised.pto"), pto("clean.pto")}},
            {"pano_modify",
             {"--canvas=AUTO", "--crop=AUTO", "-o", pto("final.pto"), pto("optimised.pto")}},
            {"nona", {"-m", "TIFF_m", "-o", pto("remapped"), pto("final.pto")}},
        };
        for (const auto& [name, arguments] : steps) {
            if (!run_step(name, arguments)) {
                state.SkipWithError((name + " failed").c_str());
                return;
            }
        }
        // As Hugin's own stitcher does, a full turn is blended across its
        // left and right edges.
        std::vector<std::string> blend{"-o", pto("panorama.tif")};
        if (read_hugin_project(dir / "final.pto").panorama.field_of_view >= 360.0) {
            blend.push_back("--wrap=horizontal");
        }
        for (std::size_t i = 0; i < s.shoot->frames.size(); ++i) {
            std::array<char, 48> name{};
            std::snprintf(name.data(), name.size(), "remapped%04zu.tif", i);
            if (std::filesystem::exists(dir / name.data())) {
                blend.push_back(pto(name.data()));
            }
        }
        if (!run_step("enblend", blend)) {
            state.SkipWithError("enblend failed");
            return;
        }
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    figures.wall = wall.count() / double(state.iterations());
    figures.cpu = (cpu_seconds(RUSAGE_CHILDREN) - children_before) / double(state.iterations());
    figures.peak = double(peak) / 1024.0;
    state.counters["cpu_s"] = figures.cpu;
    state.counters["peak_MiB"] = figures.peak;
    const HuginProject project = read_hugin_project(dir / "final.pto");
    if (project.images.size() == s.shoot->frames.size()) {
        std::vector<std::optional<color::Matrix3>> rotations;
        for (const HuginImage& image : project.images) {
            rotations.push_back(testing::camera_rotation(image.yaw, image.pitch, image.roll));
        }
        const std::size_t reference = rotations.size() / 2;
        figures.rotation_degrees = rotation_error(rotations, s.shoot->rotations, reference);
        const double focal =
            (s.width / 2.0) / std::tan(project.images[0].field_of_view / 2.0 * kPi / 180.0);
        figures.focal_error = std::abs(focal / focal_of(s.width) - 1.0);
        state.counters["rotation_error_deg"] = figures.rotation_degrees;
        state.counters["focal_error"] = figures.focal_error;
        state.counters["projection"] = project.panorama.projection;
        if (const auto blended = read_blended(dir / "panorama.tif")) {
            figures.psnr = psnr_of_blended(*blended, project, s);
            state.counters["psnr_db"] = figures.psnr;
            state.counters["megapixels"] = double(blended->width) * blended->height / 1e6;
        }
    }
    summary.add(set, Side::hugin, figures);
}
BENCHMARK(BM_HuginPanorama)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace palomir::merge::bench
