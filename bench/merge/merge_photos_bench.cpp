// Whole merges of five 6000 x 4000 frames: noise (Mean and Robust), exposure,
// light trails and focus, (a) on frames served from memory by the fake engine,
// (b) end to end from mosaic DNG files through the real engine. In the same
// run, the peers (Debian hugin-tools, enfuse) merge 16-bit TIFFs of the same
// frames: align_image_stack, then hugin_stacker or enfuse. Each reports its
// wall time, processor time, peak memory, alignment error (largest over the
// aligned frames, full-size pixels) and PSNR of its linear result against the
// truth the frames were made from. Peers are skipped with a message when
// absent.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../resident_memory.hpp"
#include "fake_engine.hpp"
#include "gray16_tiff.hpp"
#include "merged_dng.hpp"
#include "palomir/merge/filters.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "palomir/merge/point_mapping.hpp"
#include "palomir/merge/screening.hpp"
#include "peer_tool.hpp"
#include "real_engine.hpp"
#include "scratch_folder.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::bench {
namespace {

using detail::Luminance;

// Both sides divide by four without remainder, giving quarter pictures of exactly 1500 x 1000; the
// coordinate changes below rely on the factor being a whole 4.
constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;
// The frames are pictures of a quarter of the size stretched over the frame.
constexpr std::uint32_t kQuarterWidth = kWidth / 4;
constexpr std::uint32_t kQuarterHeight = kHeight / 4;
constexpr pipeline::ImageSize kFull{kWidth, kHeight};
// Used for the scene and for the noisy crops alike: with two different seeds the frames would not
// show the scene that serves as their truth.
constexpr std::uint32_t kSeed = 61;
// More than a count: the list of camera moves, the stops from -2 to 2 and the peer's frame_of
// table each have five entries and must change with it.
constexpr std::size_t kFrames = 5;
// Pixels this far from an edge are left out of the PSNR: the shifted frames
// do not cover them all.
constexpr std::uint32_t kMargin = 96;

// The values are the benchmarks' argument, run from kMean to kFocus, and the index into the names
// below. A new kind needs a name at the same place and must keep the range closed.
enum Kind : int { kMean, kRobust, kExposure, kTrails, kFocus };

const char* name_of(int kind) {
    static const char* const names[] = {"noise_mean", "noise_robust", "exposure", "light_trails",
                                        "focus"};
    return names[kind];
}

// Mean and robust are both noise merges and differ only in removes_movement. Light trails are the
// one kind merged without alignment.
MergeSettings settings_of(int kind) {
    const MergeKind merge_kind = kind == kExposure ? MergeKind::exposure
                                 : kind == kTrails ? MergeKind::light_trails
                                 : kind == kFocus  ? MergeKind::focus
                                                   : MergeKind::noise;
    return MergeSettings{.kind = merge_kind,
                         .scale = 1.0,
                         .removes_movement = kind == kRobust,
                         .aligns = kind != kTrails,
                         .keeps_edges = false,
                         .projection = 0};
}

// The frames of a kind (quarter-size pictures), the camera moves that made
// them (frame pixel to plane pixel, quarter size) and the truth of the merge.
struct Series {
    // The first three vectors run in parallel, with kFrames entries each: index i is the same
    // frame in all of them.
    std::vector<Luminance> frames;
    std::vector<color::Matrix3> moves;
    std::vector<PhotoFacts> facts;
    Luminance truth;
};

// The third move is the identity, so the middle frame defines the plane and the truth needs no
// warping. The largest shift is near the side edges of the second frame: 750 x sin(1.2 degrees) =
// 15.7 plus 4.3, about 20 quarter pixels or 80 at full size, which stays inside kMargin.
std::vector<color::Matrix3> camera_moves() {
    const double cx = kQuarterWidth / 2.0;
    const double cy = kQuarterHeight / 2.0;
    return {
        testing::translation(9.4, -6.1),
        testing::rotation_about(cx, cy, 1.2) * testing::translation(-5.7, 4.3),
        color::Matrix3::identity(),
        testing::rotation_about(cx, cy, -0.8) * testing::translation(7.2, 6.6),
        testing::translation(-8.1, -4.4),
    };
}

// The seeds are fixed, so separate calls for one kind give the same frames: this is what lets the
// merge from memory, the peer and the real engine be compared.
Series make_series(int kind) {
    Series series;
    series.facts.resize(kFrames);
    // Kinds that do not move the camera keep the identity, and their alignment error is then any
    // movement the aligner invents.
    series.moves.assign(kFrames, color::Matrix3::identity());
    const Luminance scene = testing::textured_picture(kQuarterWidth, kQuarterHeight, kSeed);
    if (kind == kMean || kind == kRobust) {
        series.moves = camera_moves();
        for (std::size_t i = 0; i < kFrames; ++i) {
            // Seeds 10 to 14, one a frame, keep the noise independent. With a shared seed the same
            // error would be in all the frames and averaging could not lower it.
            series.frames.push_back(testing::noisy_crop(kSeed, series.moves[i], kQuarterWidth,
                                                        kQuarterHeight, 0.02, 10 + i));
        }
        series.truth = scene;
    } else if (kind == kExposure) {
        // Stops -2 to 2 become indices 0 to 4, which puts the frame at the scene's own exposure in
        // the middle.
        for (int stops = -2; stops <= 2; ++stops) {
            Luminance frame = testing::bracket(scene, stops, 1.0f);
            testing::add_gaussian_noise(frame.values, 0.002, 20 + stops);
            series.frames.push_back(std::move(frame));
            PhotoFacts& facts = series.facts[static_cast<std::size_t>(stops + 2)];
            // From 1/400 s at -2 stops to 1/25 s at +2. Aperture and ISO are the same in all five,
            // so the exposure ratio between frames comes from the time alone.
            facts.capture.exposure_time = std::exp2(stops) / 100.0;
            facts.capture.aperture = 8.0;
            facts.iso = 100;
        }
        series.truth = scene;
    } else if (kind == kTrails) {
        Luminance background = scene;
        // Darkening the scene to a quarter leaves room for the object, painted at 1.0, to stand
        // out as the light.
        testing::scale_values(background.values, 0.25f);
        // Copied before any noise is added; the loop then paints every position of the object into
        // it, while each frame receives only its own.
        series.truth = background;
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            Luminance frame = background;
            testing::add_gaussian_noise(frame.values, 0.003, 30 + i);
            // The object advances by 40 quarter pixels a frame, from 300 to 460.
            testing::paint_object(frame, 300 + i * 40, 450, 40, 1.0f);
            testing::paint_object(series.truth, 300 + i * 40, 450, 40, 1.0f);
            series.frames.push_back(std::move(frame));
        }
    } else {
        // Frame i is sharp in the i-th of five upright strips.
        const std::vector<float> blurred =
            detail::gaussian_blur(scene.values, kQuarterWidth, kQuarterHeight, 3.0);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            Luminance frame = scene;
            for (std::uint32_t y = 0; y < kQuarterHeight; ++y) {
                for (std::uint32_t x = 0; x < kQuarterWidth; ++x) {
                    // Integer division numbers the strips, each 300 pixels wide: x = 299 gives 0
                    // and x = 300 gives 1. Whatever lies outside the frame's own strip is replaced
                    // by its blurred value.
                    if (x * kFrames / kQuarterWidth != i) {
                        frame.values[std::size_t{y} * kQuarterWidth + x] =
                            blurred[std::size_t{y} * kQuarterWidth + x];
                    }
                }
            }
            series.frames.push_back(std::move(frame));
        }
        // Sharp everywhere, which no single frame is.
        series.truth = scene;
    }
    return series;
}

// Declares the full size while holding the quarter picture; the fake engine does the stretching
// when the photo is read.
testing::FakePhoto photo_of(const Luminance& picture, const PhotoFacts& facts = {}) {
    testing::FakePhoto photo;
    photo.full_size = kFull;
    photo.picture = picture;
    photo.facts = facts;
    return photo;
}

// A key under which the fake engine knows the photo; the benchmark from memory writes no such
// file.
std::filesystem::path frame_path(std::size_t i) { return "frame-" + std::to_string(i) + ".raw"; }

// A picture at full size as the fake engine serves it (the quarter picture
// stretched), one float a pixel.
std::vector<float> full_size(const Luminance& picture) {
    // The truth takes the same way through the fake engine as the frames of the merge do, so the
    // stretching is identical on both sides and does not count as an error.
    testing::FakeEngine engine;
    engine.band_rows = 500;
    engine.add_photo("p", photo_of(picture));
    return testing::full_size_values(engine, "p",
                                     document::default_document(document::DocumentSource{}));
}

// Stride and offset pick one channel out of interleaved pixels: 3 and 1 take the second of three,
// 1 and 0 a picture of one channel. Both spans must cover the full frame.
double psnr(std::span<const float> result, std::size_t stride, std::size_t offset,
            std::span<const float> truth) {
    double sum = 0.0;
    std::size_t count = 0;
    // Keeps rows 96 to 3903. The margin is added on the left because subtracting unsigned values
    // could wrap.
    for (std::uint32_t y = kMargin; y + kMargin < kHeight; ++y) {
        for (std::uint32_t x = kMargin; x + kMargin < kWidth; ++x) {
            const std::size_t p = std::size_t{y} * kWidth + x;
            const double d = static_cast<double>(result[p * stride + offset]) - truth[p];
            sum += d * d;
            ++count;
        }
    }
    // The peak is 1.0: a mean squared error of 0.0001 gives 40 dB. Identical pictures give
    // infinity.
    return 10.0 * std::log10(1.0 / (sum / static_cast<double>(count)));
}

using palomir::bench::peak_memory_mib;
using palomir::bench::reset_peak_memory;

// RUSAGE_SELF counts all threads of this process, RUSAGE_CHILDREN the children already waited for.
// Both are running totals, so only differences are meaningful.
double process_cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The quarter-size move in screening's centred full-size coordinates.
color::Matrix3 centred(const color::Matrix3& to_plane) {
    const auto diagonal = [](double s) {
        return color::Matrix3::diagonal(color::Vector3{{s, s, 1.0}});
    };
    // From right to left: back to coordinates from the corner, down to quarter size, the move, up
    // to full size, and to the centre again. A shift of (9.4, -6.1) becomes (37.6, -24.4), while a
    // rotation keeps its angle.
    return testing::translation(-(kWidth / 2.0), -(kHeight / 2.0)) * diagonal(4.0) * to_plane *
           diagonal(0.25) * testing::translation(kWidth / 2.0, kHeight / 2.0);
}

// Largest alignment error of the frames screening aligned, full-size pixels.
double alignment_error(testing::FakeEngine& engine, std::span<const Frame> frames,
                       const Series& series, int kind) {
    // Runs the screening once more by itself, after the timed merge, to get at the alignments.
    const Result<detail::Screening> screened =
        detail::screen_frames(engine, frames, settings_of(kind), true, {}, {});
    // A distance cannot be negative, so -1 in the counter stands for a failed screening.
    if (!screened.ok()) {
        return -1.0;
    }
    // The mappings take centred coordinates and the error is measured over pixels counted from the
    // corner, so both get this shift first. Their results stay centred, which does not change the
    // distance between them.
    const color::Matrix3 corner = testing::translation(-(kWidth / 2.0), -(kHeight / 2.0));
    double largest = 0.0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const color::Matrix3 truth = centred(series.moves[i]);
        // A frame without an alignment is judged as if left in place, so its whole movement shows
        // up as the error.
        const color::Matrix3 found = screened->alignments[i].value_or(color::Matrix3::identity());
        largest = std::max(largest,
                           testing::mapping_error(found * corner, truth * corner, kWidth, kHeight));
    }
    return largest;
}

// The benchmark's iterations, each one merge of the frames into the target,
// with the process's processor time per merge and its peak memory as
// counters; false (the run skipped) when a merge fails.
bool time_merges(benchmark::State& state, MergeEngine& engine, const std::vector<Frame>& frames,
                 int kind, const MergeTarget& target) {
    // Starts the peak anew just before the merges; it is read right after them, so the later
    // measuring passes do not raise it.
    reset_peak_memory();
    const double cpu_before = process_cpu_seconds(RUSAGE_SELF);
    for (auto _ : state) {
        // Every iteration writes to the same target, so a caller that wants more than one must
        // allow the file to be replaced.
        const Result<MergedPhoto> merged =
            merge_photos(engine, frames, settings_of(kind), target, {}, {});
        if (!merged.ok()) {
            state.SkipWithError(describe_error(merged.error()).c_str());
            return false;
        }
    }
    state.counters["cpu_s"] =
        (process_cpu_seconds(RUSAGE_SELF) - cpu_before) / static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = peak_memory_mib();
    return true;
}

// Sets up the frames, times the merge, then takes its measurements outside the timing: the
// engine's own share, the alignment error and the PSNR against the truth.
void BM_MergeFromMemory(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(name_of(kind));
    const Series series = make_series(kind);
    testing::FakeEngine engine;
    engine.band_rows = 256;
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < kFrames; ++i) {
        // The photo and the frame must carry the same path, by which the engine finds the one for
        // the other.
        engine.add_photo(frame_path(i), photo_of(series.frames[i], series.facts[i]));
        frames.push_back(Frame{.path = frame_path(i),
                               .document = document::default_document(document::DocumentSource{}),
                               .definitions = {}});
    }
    const ScratchFolder folder("palomir-merge-photos");
    const std::filesystem::path target = folder.path() / "merged.dng";
    const MergeTarget merge_target{.path = target,
                                   .existing = ExistingFile::replace,
                                   .software = "bench",
                                   .scratch_folder = {}};
    // On failure the run is already marked as skipped with its message, and there is no result to
    // measure.
    if (!time_merges(state, engine, frames, kind, merge_target)) return;

    // The fake engine's own share: reading every frame once at full size.
    {
        const auto started = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < kFrames; ++i) {
            // Made afresh for each frame, since the call below takes it over by move.
            FrameReading reading;
            reading.scale = 1.0;
            // Drops the pixels and reports success, so that what is timed is the engine producing
            // them.
            reading.take = [](pipeline::ImageSize, std::uint32_t, std::uint32_t,
                              std::span<const float>) { return Status(); };
            (void)engine.read_frame(frames[i].path, frames[i].document, {}, std::move(reading), {});
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        // Seconds for one pass over the five frames, to be set beside the merge's time.
        state.counters["fake_read_s"] = elapsed.count();
    }
    // Light trails are merged without alignment, so there is nothing to compare.
    if (kind != kTrails) {
        state.counters["align_error_px"] = alignment_error(engine, frames, series, kind);
    }
    // The comparison indexes by the constant size, so a result of another size must not reach it;
    // the counter is then missing.
    const auto dng = testing::read_merged_dng(target);
    if (dng && dng->width == kWidth && dng->height == kHeight) {
        state.counters["psnr_dB"] = psnr(dng->light, 3, 1, full_size(series.truth));
    }
}
// One run for each kind from 0 to 4, with a single merge in each.
BENCHMARK(BM_MergeFromMemory)
    ->DenseRange(kMean, kFocus)
    ->ArgName("kind")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// The peer on 16-bit TIFFs of the same frames.
std::vector<std::uint16_t> to_16_bits(std::span<const float> values) {
    // Values outside 0 to 1 saturate: 1.2 becomes 65535 instead of wrapping to a dark sample.
    std::vector<std::uint16_t> samples(values.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            static_cast<std::uint16_t>(std::lround(std::clamp(values[i], 0.0f, 1.0f) * 65535.0f));
    }
    return samples;
}

// The first channel of a TIFF written by a peer, as floats 0 to 1.
std::optional<std::vector<float>> read_peer_tiff(const std::filesystem::path& path) {
    // Applies to the whole process, not only to this file.
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return std::nullopt;
    }
    // TIFFGetField leaves a variable alone when the tag is missing, so these zeros then fail the
    // size test below. The defaulted calls fill in the standard's own default instead.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t channels = 1;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    std::optional<std::vector<float>> values;
    // Admits just the layouts the loop can decode: interleaved samples of 16 or 32 bits, stored in
    // rows. Tiled files cannot be read by scanline. Anything else leaves the result empty.
    if (width == kWidth && height == kHeight && planar == PLANARCONFIG_CONTIG &&
        (bits == 16 || bits == 32) && !TIFFIsTiled(tiff)) {
        values.emplace(std::size_t{kWidth} * kHeight);
        std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
        for (std::uint32_t y = 0; y < height && values; ++y) {
            // One unreadable row discards the whole picture, so a half-filled one is never scored;
            // leaving the loop still reaches the close below.
            if (TIFFReadScanline(tiff, line.data(), y) < 0) {
                values.reset();
                break;
            }
            for (std::uint32_t x = 0; x < width; ++x) {
                float v = 0.0f;
                // Counted in samples: with four channels, pixel 10 starts at sample 40, which is
                // byte 80 at 16 bits.
                const std::size_t at = std::size_t{x} * channels;
                if (bits == 16) {
                    std::uint16_t s = 0;
                    // Copied out because the buffer holds bytes, which may not be read through a
                    // pointer to another type.
                    std::memcpy(&s, line.data() + 2 * at, 2);
                    v = s / 65535.0f;
                } else if (format == SAMPLEFORMAT_IEEEFP) {
                    // Floating-point samples are taken as they are, without scaling or clamping.
                    std::memcpy(&v, line.data() + 4 * at, 4);
                } else {
                    std::uint32_t s = 0;
                    std::memcpy(&s, line.data() + 4 * at, 4);
                    // Divided as a double: a float has 24 significant bits and cannot hold every
                    // 32-bit sample.
                    v = static_cast<float>(s / 4294967295.0);
                }
                (*values)[std::size_t{y} * kWidth + x] = v;
            }
        }
    }
    TIFFClose(tiff);
    return values;
}

// The peer's mapping of each aligned frame onto the reference (its image 0),
// read back through its own coordinate tool (frame to panorama, panorama to
// reference) and compared with the true one over the four corners and a 9 x 9
// grid, full-size pixels. Its pixel centres lie at whole coordinates, ours at
// +0.5. `frame_of` gives the frame of each of its images. Nothing when the
// tool fails.
std::optional<double> peer_alignment_error(const std::filesystem::path& folder,
                                           const std::filesystem::path& project,
                                           const std::filesystem::path& log, const Series& series,
                                           const std::vector<std::size_t>& frame_of) {
    // A missing tool costs only this one counter; the peer's times are still reported.
    const auto trafo = find_tool("pano_trafo");
    if (!trafo) {
        return std::nullopt;
    }
    std::vector<detail::Point> grid;
    for (int j = 0; j <= 8; ++j) {
        for (int i = 0; i <= 8; ++i) {
            grid.push_back({kWidth * (i / 8.0), kHeight * (j / 8.0)});
        }
    }
    const std::filesystem::path frame_points = folder / "frame-points.txt";
    const std::filesystem::path panorama_points = folder / "panorama-points.txt";
    const std::filesystem::path reference_points = folder / "reference-points.txt";
    const auto stretch = [](double s) {
        return color::Matrix3::diagonal(color::Vector3{{s, s, 1.0}});
    };
    double largest = 0.0;
    // Starts at 1 because image 0 is the reference itself. The point files are written over for
    // each image.
    for (std::size_t image = 1; image < frame_of.size(); ++image) {
        {
            // Closed at the end of the block, so the points are on disk before the tool reads
            // them.
            std::ofstream file(frame_points);
            file.precision(17);
            for (const detail::Point& point : grid) {
                file << point.x - 0.5 << ' ' << point.y - 0.5 << '\n';
            }
        }
        if (!run_tool(*trafo, {project.string(), std::to_string(image)}, log, frame_points,
                      panorama_points) ||
            !run_tool(*trafo, {"-r", project.string(), "0"}, log, panorama_points,
                      reference_points)) {
            return std::nullopt;
        }
        std::ifstream file(reference_points);
        // Full-size pixels down to quarter size, the move, and up again. frame_of finds the move,
        // as the peer's images are not in the order of the series.
        const color::Matrix3 truth = stretch(4.0) * series.moves[frame_of[image]] * stretch(0.25);
        for (const detail::Point& point : grid) {
            double x = 0.0;
            double y = 0.0;
            // Too few numbers, or text among them, means the tool did not map all the points.
            if (!(file >> x >> y)) {
                return std::nullopt;
            }
            const auto expected = detail::map_point(truth, point.x, point.y);
            if (!expected) {
                return std::nullopt;
            }
            // The half pixel removed on writing is added again, and the worst point of all the
            // frames is kept.
            largest = std::max(largest, std::hypot(x + 0.5 - expected->x, y + 0.5 - expected->y));
        }
    }
    return largest;
}

// Writes the frames as TIFF files, then times the aligner and the stacking tool one after the
// other as a single merge.
void BM_PeerMerge(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(name_of(kind));
    // Exposure and focus go to enfuse, the two noise kinds and light trails to hugin_stacker.
    const bool fuses = kind == kExposure || kind == kFocus;
    const auto aligner = find_tool("align_image_stack");
    const auto stacker = find_tool(fuses ? "enfuse" : "hugin_stacker");
    // Light trails are stacked unaligned, so for them the aligner may be absent.
    if ((kind != kTrails && !aligner) || !stacker) {
        state.SkipWithError(fuses ? "enfuse or align_image_stack is not installed (Debian "
                                    "packages enfuse, hugin-tools): the peer is skipped"
                                  : "hugin_stacker or align_image_stack is not installed (Debian "
                                    "package hugin-tools): the peer is skipped");
        return;
    }
    const ScratchFolder folder("palomir-merge-photos");
    const Series series = make_series(kind);
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const std::filesystem::path path = folder.path() / ("frame-" + std::to_string(i) + ".tif");
        if (!write_gray16_tiff(path, kWidth, kHeight, to_16_bits(full_size(series.frames[i])))) {
            state.SkipWithError("the TIFF files for the peer cannot be written");
            return;
        }
        inputs.push_back(path.string());
    }
    // The peer aligns onto the middle frame, as the merge does.
    std::swap(inputs[0], inputs[2]);
    const std::filesystem::path log = folder.path() / "peer.log";
    const std::filesystem::path output = folder.path() / "merged.tif";
    const std::string prefix = (folder.path() / "aligned").string();
    const std::filesystem::path project = folder.path() / "aligned.pto";
    long peak = 0;
    const double children_before = process_cpu_seconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        // Light trails use the inputs directly; for the other kinds the list is replaced by the
        // aligner's output files.
        std::vector<std::string> stacked = inputs;
        if (kind != kTrails) {
            std::vector<std::string> arguments{
                "-l", "--use-given-order", "--align-to-first", "-a", prefix,
                "-p", project.string()};
            if (kind == kFocus) {
                // Lets the aligner fit the field of view of each frame too, meant for focus
                // stacks, whose magnification can vary.
                arguments.insert(arguments.begin(), "-m");
            }
            arguments.insert(arguments.end(), inputs.begin(), inputs.end());
            long step_peak = 0;
            if (!run_tool(*aligner, arguments, log, std::nullopt, std::nullopt, &step_peak)) {
                state.SkipWithError("align_image_stack failed");
                return;
            }
            peak = std::max(peak, step_peak);
            stacked.clear();
            for (std::size_t i = 0; i < kFrames; ++i) {
                char name[32];
                // The aligner appends a number of four digits to the prefix: aligned0000.tif to
                // aligned0004.tif, in the order of its inputs.
                std::snprintf(name, sizeof name, "%04zu.tif", i);
                stacked.push_back(prefix + name);
            }
        }
        std::vector<std::string> arguments;
        if (fuses) {
            arguments = {"-o", output.string()};
            if (kind == kFocus) {
                // Only local contrast decides, and the hard mask takes each pixel from the frame
                // where it is highest instead of blending the frames.
                arguments.insert(arguments.end(), {"--exposure-weight=0", "--saturation-weight=0",
                                                   "--contrast-weight=1", "--hard-mask"});
            }
        } else {
            // The median is the counterpart of our removal of movement, and the maximum keeps the
            // light wherever it passed.
            arguments = {kind == kRobust   ? "--mode=median"
                         : kind == kTrails ? "--mode=max"
                                           : "--mode=avg",
                         "--output=" + output.string()};
        }
        arguments.insert(arguments.end(), stacked.begin(), stacked.end());
        long step_peak = 0;
        if (!run_tool(*stacker, arguments, log, std::nullopt, std::nullopt, &step_peak)) {
            state.SkipWithError("the peer's stacking failed");
            return;
        }
        // The steps run one after the other, so the peak is the larger of the two and not their
        // sum.
        peak = std::max(peak, step_peak);
    }
    // Read before the alignment error is measured, which keeps the coordinate tool's processor
    // time out of the figure.
    state.counters["cpu_s"] = (process_cpu_seconds(RUSAGE_CHILDREN) - children_before) /
                              static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    if (kind != kTrails) {
        // Follows the swap of inputs 0 and 2 above: the peer's image 0 is frame 2 and its image 2
        // is frame 0. The two must change together.
        const std::vector<std::size_t> frame_of{2, 1, 0, 3, 4};
        if (const auto error =
                peer_alignment_error(folder.path(), project, log, series, frame_of)) {
            state.counters["align_error_px"] = *error;
        }
    }
    // Enfuse's exposure blend is not linear light: no PSNR for it.
    if (kind != kExposure) {
        // An absent file or a layout the reader refuses leaves the counter out.
        if (const auto merged = read_peer_tiff(output)) {
            state.counters["psnr_dB"] = psnr(*merged, 1, 0, full_size(series.truth));
        }
    }
}
BENCHMARK(BM_PeerMerge)
    ->DenseRange(kMean, kFocus)
    ->ArgName("kind")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// (b): the same frames as camera mosaics through the real engine.
void BM_MergeThroughEngine(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(name_of(kind));
    const Series series = make_series(kind);
    RealEngine engine;
    // An engine that could not be set up skips the run with its own message.
    if (!engine.ok()) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    const ScratchFolder folder("palomir-merge-photos");
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const Luminance& picture = series.frames[i];
        // Nearest quarter pixel: the mosaic's own sites carry the detail.
        const palomir::testing::LinearPicture light = [&picture](std::uint32_t x, std::uint32_t y) {
            // Each block of 4 x 4 pixels repeats one value of the quarter picture: pixel (5, 9)
            // reads (1, 2).
            const float v = picture.values[std::size_t{y / 4} * kQuarterWidth + x / 4];
            // The channels differ on purpose of the test light: v = 0.8 gives 0.4, 0.8 and 0.56.
            return std::array<float, 3>{0.5f * v, v, 0.7f * v};
        };
        // The DNG files are written here, ahead of the timed part, which therefore begins with
        // reading them.
        Result<Frame> frame = engine.write_frame(
            folder.path() / ("frame-" + std::to_string(i) + ".dng"), kWidth, kHeight, light);
        if (!frame.ok()) {
            state.SkipWithError(describe_error(frame.error()).c_str());
            return;
        }
        frames.push_back(std::move(frame).value());
    }
    const MergeTarget target{.path = folder.path() / "merged.dng",
                             .existing = ExistingFile::replace,
                             .software = "bench",
                             .scratch_folder = {}};
    // Processor time and peak memory are this benchmark's only counters beside the wall time.
    if (!time_merges(state, engine.frames(), frames, kind, target)) return;
}
BENCHMARK(BM_MergeThroughEngine)
    ->DenseRange(kMean, kFocus)
    ->ArgName("kind")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace palomir::merge::bench
