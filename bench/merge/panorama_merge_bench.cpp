// The whole panorama merge served from memory by the fake engine: five frames
// of 6000 x 4000 pixels 35 degrees apart, and a full turn of twelve frames of
// 1500 x 1000 pixels, each written as a DNG file. Reported: time (one
// iteration each, process CPU time) and, for the full turn, the PSNR of the
// written cylinder against the environment it shows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "merged_dng.hpp"
#include "palomir/merge/camera_solution.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "palomir/merge/panorama_projection.hpp"
#include "panorama_views.hpp"

namespace palomir::merge::bench {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFieldOfViewDegrees = 60.0;

double focal_of(std::uint32_t width) {
    return (width / 2.0) / std::tan(kFieldOfViewDegrees / 2.0 * kPi / 180.0);
}

struct Shoot {
    testing::Environment environment;
    std::unique_ptr<testing::PanoramaShoot> shoot = std::make_unique<testing::PanoramaShoot>();
};

std::unique_ptr<Shoot> make_shoot(std::uint32_t width, std::uint32_t height,
                                  std::uint32_t environment_width,
                                  const std::vector<double>& yaws) {
    auto s = std::make_unique<Shoot>();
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

// A fresh folder for the written file, removed afterwards.
class Folder {
  public:
    explicit Folder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("palomir-" + name)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

MergeSettings settings(bool keeps_edges) {
    return MergeSettings{.kind = MergeKind::panorama,
                         .scale = 1.0,
                         .removes_movement = false,
                         .aligns = true,
                         .keeps_edges = keeps_edges,
                         .projection = 0};
}

// The full turn's cylinder against the environment, the canvas's top and a
// few columns searched; the reference frame looks straight ahead.
double psnr_of_turn(const testing::MergedDng& dng, const testing::Environment& environment,
                    const color::Matrix3& reference) {
    const double focal = dng.width / (2.0 * kPi);
    const color::Matrix3 to_world = detail::transposed(reference);
    double best = 0.0;
    for (int shift_y = -3; shift_y <= 3; ++shift_y) {
        for (int shift_x = -3; shift_x <= 3; ++shift_x) {
            const double top = -std::floor(dng.height / 2.0) + shift_y;
            double error = 0.0;
            std::size_t count = 0;
            for (std::uint32_t y = 8; y + 8 < dng.height; y += 3) {
                for (std::uint32_t x = 0; x < dng.width; x += 3) {
                    const float value = dng.light[(std::size_t{y} * dng.width + x) * 3 + 1];
                    if (!(value > 0.0f)) {
                        continue;
                    }
                    const detail::PlanePoint plane{(x + 0.5 + shift_x) / focal - kPi,
                                                   (y + 0.5 + top) / focal};
                    const double truth = testing::sample_environment(
                        environment,
                        to_world * detail::unprojected(detail::Projection::cylindrical, plane));
                    error += (value - truth) * (value - truth);
                    ++count;
                }
            }
            if (count > 0) {
                best = std::max(best, 10.0 * std::log10(1.0 / (error / double(count))));
            }
        }
    }
    return best;
}

void BM_PanoramaFiveLargeFrames(benchmark::State& state) {
    static const std::unique_ptr<Shoot> s =
        make_shoot(6000, 4000, 8192, {0.0, 35.0, 70.0, 105.0, 140.0});
    Folder folder("panorama-five");
    pipeline::ImageSize size;
    for (auto _ : state) {
        const auto merged = merge_photos(s->shoot->engine, s->shoot->frames, settings(false),
                                         {.path = folder.path() / "five.dng",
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
    state.counters["megapixels"] = double(size.width) * size.height / 1e6;
}
BENCHMARK(BM_PanoramaFiveLargeFrames)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

void BM_PanoramaFullTurn(benchmark::State& state) {
    std::vector<double> yaws;
    for (int i = 0; i < 12; ++i) {
        yaws.push_back(30.0 * i);
    }
    static const std::unique_ptr<Shoot> s =
        make_shoot(1500, 1000, static_cast<std::uint32_t>(2.0 * kPi * focal_of(1500)), yaws);
    Folder folder("panorama-turn");
    const std::filesystem::path path = folder.path() / "turn.dng";
    pipeline::ImageSize size;
    for (auto _ : state) {
        const auto merged = merge_photos(s->shoot->engine, s->shoot->frames, settings(true),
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
    state.counters["megapixels"] = double(size.width) * size.height / 1e6;
    if (const auto dng = testing::read_merged_dng(path)) {
        state.counters["psnr_db"] = psnr_of_turn(*dng, s->environment, s->shoot->rotations[6]);
    }
}
BENCHMARK(BM_PanoramaFullTurn)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();

}  // namespace
}  // namespace palomir::merge::bench
