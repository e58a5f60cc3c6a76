/*
 * Checks the merging of frames against slow reference functions that work out one pixel at a time
 * in double precision. Seeded random frames go into an object made by combination_for, through
 * begin and then add for each frame, and the light that result returns is compared with what the
 * reference computes from the same samples. Further tests pin down single pixels with known
 * answers, sizes too large for memory, the files kept on disk when movement is removed, and the
 * aborts on misplaced bands. Samples are stored row by row, three colours and then coverage for
 * each pixel.
 */
#include "palomir/merge/combinations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace palomir::merge::detail {
namespace {

// Width and height differ, so swapped axes show up in the results. The odd height also makes
// combine read a last band of one row instead of two.
constexpr std::uint32_t kCombinationWidth = 7;
constexpr std::uint32_t kCombinationHeight = 5;
constexpr std::size_t kPixels = std::size_t{kCombinationWidth} * kCombinationHeight;

// One input frame. The reference frame has to come first in a list, because exposure_reference
// takes front() as the reference whatever the flag says. Without a map the frame counts with
// weight 1 at every pixel.
struct TestFrame {
    double gain = 1.0;
    bool reference = false;
    std::optional<ChangeMap> map;
    // Four floats a pixel.
    std::vector<float> samples;
};

// The factors add up to 1, so a grey sample has its own value as luminance. The expected numbers
// of the one-pixel cases rest on that.
double luminance(double r, double g, double b) { return 0.2627 * r + 0.678 * g + 0.0593 * b; }

// Values that half floats hold exactly (multiples of 1/64 up to 2), so the
// kept frames of Robust lose nothing and the references stay exact.
std::vector<float> random_samples(std::uint32_t seed, float coverage_zero_share) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> steps(0, 128);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> samples(kPixels * 4);
    for (std::size_t i = 0; i < kPixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            samples[4 * i + c] = static_cast<float>(steps(generator)) / 64.0f;
        }
        const float draw = unit(generator);
        // Three coverages come up: with a share of 0.2, about 20% of the pixels get 0, 30% get
        // 0.375 and 50% get 1. The 0.375 lies below the 0.5 cut of the trails and robust
        // references but still counts in the mean and exposure ones. A share of 0 leaves no pixel
        // uncovered.
        samples[4 * i + 3] = draw < coverage_zero_share ? 0.0f : draw < 0.5f ? 0.375f : 1.0f;
    }
    return samples;
}

ChangeMap small_map(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    ChangeMap map{.width = width, .height = height, .weights = {}, .changed = 0.0};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        map.weights.push_back(unit(generator));
    }
    return map;
}

using Rgb = std::array<double, 3>;

// The map's weight at pixel (x, y), sampled bilinearly, clamped at its edges.
double map_weight(const ChangeMap& map, std::uint32_t x, std::uint32_t y) {
    // Pixel centres of the picture are mapped to pixel centres of the map. For a map 3 wide, x = 0
    // gives 0.5 * 3 / 7 - 0.5 = -0.29, clamped to 0, and x = 6 gives 2.29, clamped to 2.
    const double u =
        std::clamp((x + 0.5) * map.width / kCombinationWidth - 0.5, 0.0, map.width - 1.0);
    const double v =
        std::clamp((y + 0.5) * map.height / kCombinationHeight - 0.5, 0.0, map.height - 1.0);
    const auto i0 = static_cast<std::uint32_t>(u);
    const auto j0 = static_cast<std::uint32_t>(v);
    // At the last column i0 + 1 would lie outside the map. There u - i0 is 0, so reading the same
    // column twice doesn't alter the result.
    const std::uint32_t i1 = std::min(i0 + 1, map.width - 1);
    const std::uint32_t j1 = std::min(j0 + 1, map.height - 1);
    const auto at = [&](std::uint32_t i, std::uint32_t j) {
        return static_cast<double>(map.weights[std::size_t{j} * map.width + i]);
    };
    const double top = at(i0, j0) + (u - i0) * (at(i1, j0) - at(i0, j0));
    const double bottom = at(i0, j1) + (u - i0) * (at(i1, j1) - at(i0, j1));
    return top + (v - j0) * (bottom - top);
}

// Adds up the light of the frames, scaled by gain and map weight, and divides by the sum of map
// weight times coverage. The colours themselves are not multiplied by coverage: a single frame
// with 0.75 and coverage 0.375 gives 2.
Rgb mean_reference(const std::vector<TestFrame>& frames, std::size_t p) {
    Rgb sums{};
    double weight = 0;
    for (const TestFrame& frame : frames) {
        const float* s = frame.samples.data() + 4 * p;
        const double m =
            frame.map ? map_weight(*frame.map, p % kCombinationWidth, p / kCombinationWidth) : 1.0;
        for (int c = 0; c < 3; ++c) {
            sums[c] += m * frame.gain * s[c];
        }
        weight += m * s[3];
    }
    // Written as a negated comparison so that a NaN weight gives black as well, along with pixels
    // that have next to no coverage.
    if (!(weight > 1e-6)) {
        return {};
    }
    return {sums[0] / weight, sums[1] / weight, sums[2] / weight};
}

// Weighted mean in which each frame counts less the closer its brightest channel comes to
// clipping, and frames that disagree with the reference are left out. Gain enters through the
// divisor: samples of 0.2 at gain 1 and 0.8 at gain 0.25 weigh 1 and 0.0816, so the sums are
// 0.2653 and 1.3265, and the result is 0.2, the light both frames saw.
Rgb exposure_reference(const std::vector<TestFrame>& frames, std::size_t p) {
    const float* ref = frames.front().samples.data() + 4 * p;
    const double ref_max = std::max({ref[0], ref[1], ref[2]});
    const double ref_y = luminance(ref[0], ref[1], ref[2]);
    // The reference can only judge other frames where it is well covered, not near clipping and
    // not almost black. Elsewhere no frame is rejected.
    const bool valid = ref[3] > 0.5 && ref_max < 0.9 && ref_y > 0.002;
    Rgb sums{};
    double weight = 0;
    for (const TestFrame& frame : frames) {
        const float* s = frame.samples.data() + 4 * p;
        if (s[3] <= 0) {
            continue;
        }
        const double m = std::max({s[0], s[1], s[2]});
        // Full weight up to 0.5, then a quadratic fall to 0 at 0.92; a maximum of 0.71 gives (0.21
        // / 0.42)^2 = 0.25.
        double w = m <= 0.5 ? 1.0 : m < 0.92 ? std::pow((0.92 - m) / 0.42, 2) : 0.0;
        // The floor keeps the weight above zero for every covered sample, so a pixel that is
        // clipped in all frames still gets a colour. Samples from 0.995 on count 100000 times less
        // than those just below, and so matter only when nothing better exists.
        w = std::max(w, m < 0.995 ? 1e-4 : 1e-9);
        // Samples from 0.92 on skip the ghost test, since a clipped value says too little about
        // the real light to be compared.
        if (!frame.reference && valid && m < 0.92) {
            const double seen = luminance(frame.gain * s[0], frame.gain * s[1], frame.gain * s[2]);
            // The tolerance is 20% of the reference plus a fixed part that grows with gains above
            // 1, as the gain also enlarges small errors in the sample.
            if (std::abs(seen - ref_y) > 0.2 * ref_y + 0.004 * std::max(1.0, frame.gain)) {
                continue;
            }
        }
        for (int c = 0; c < 3; ++c) {
            sums[c] += s[3] * w * s[c];
        }
        weight += s[3] * w / frame.gain;
    }
    if (!(weight > 0)) {
        return {};
    }
    return {sums[0] / weight, sums[1] / weight, sums[2] / weight};
}

// Gives the brightest sample where it stands out clearly from the others, and the mean of all
// samples where it doesn't, with a smooth change in between. The gain is not applied, so the
// frames given to it need gain 1.
Rgb trails_reference(const std::vector<TestFrame>& frames, std::size_t p) {
    std::vector<Rgb> samples;
    for (const TestFrame& frame : frames) {
        const float* s = frame.samples.data() + 4 * p;
        // Coverage of exactly 0.5 is accepted here, while robust_reference leaves it out.
        if (s[3] >= 0.5f) {
            samples.push_back({s[0], s[1], s[2]});
        }
    }
    if (samples.empty()) {
        return {};
    }
    std::size_t brightest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const auto& a = samples[i];
        const auto& b = samples[brightest];
        // The strict comparison keeps the earliest sample when several are equally bright.
        if (luminance(a[0], a[1], a[2]) > luminance(b[0], b[1], b[2])) {
            brightest = i;
        }
    }
    const Rgb top = samples[brightest];
    // With one or two samples there is no spread of the others to measure, so the brightest is
    // taken as it is. Returning here also keeps n - 1 at 2 or more below.
    if (samples.size() < 3) {
        return top;
    }
    const double n = static_cast<double>(samples.size());
    const double y_top = luminance(top[0], top[1], top[2]);
    double others = 0;
    double others_squared = 0;
    Rgb mean{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            mean[c] += samples[i][c] / n;
        }
        if (i != brightest) {
            const double y = luminance(samples[i][0], samples[i][1], samples[i][2]);
            others += y / (n - 1);
            others_squared += y * y / (n - 1);
        }
    }
    // For equal samples rounding can make the variance slightly negative, and its square root
    // would be NaN without the lower bound.
    const double spread = std::sqrt(std::max(others_squared - others * others, 0.0));
    // How many spreads the brightest lies above the mean of the others. The added terms keep the
    // divisor above zero when the others are all equal.
    const double z = (y_top - others) / (spread + 1e-4 + 0.01 * others);
    // Up to z = 4 the result is the plain mean, from z = 8 on the brightest sample. At z = 6 both
    // t and s are 0.5, halfway between the two.
    const double t = std::clamp((z - 4) * 0.25, 0.0, 1.0);
    const double s = t * t * (3 - 2 * t);
    return {mean[0] + s * (top[0] - mean[0]), mean[1] + s * (top[1] - mean[1]),
            mean[2] + s * (top[2] - mean[2])};
}

// Mean of the samples whose luminance lies near the median, after each is scaled by its gain. A
// sample is kept or dropped as a whole, never by channel.
Rgb robust_reference(const std::vector<TestFrame>& frames, std::size_t p) {
    std::vector<Rgb> samples;
    for (const TestFrame& frame : frames) {
        const float* s = frame.samples.data() + 4 * p;
        if (s[3] > 0.5f) {
            samples.push_back({frame.gain * s[0], frame.gain * s[1], frame.gain * s[2]});
        }
    }
    if (samples.empty()) {
        return {};
    }
    std::vector<double> ys;
    for (const Rgb& s : samples) {
        ys.push_back(luminance(s[0], s[1], s[2]));
    }
    // Sorting works on a copy, because ys has to stay in step with samples for the selection
    // further down.
    std::vector<double> sorted = ys;
    std::sort(sorted.begin(), sorted.end());
    // For an even count this is the upper of the two middle values, not their average. The
    // deviations are treated the same way: 0.25 and 0.75 give median 0.75, middle deviation 0.5
    // and a limit of about 1.87, so both samples are kept.
    const double median = sorted[sorted.size() / 2];
    std::vector<double> deviations;
    for (const double y : ys) {
        deviations.push_back(std::abs(y - median));
    }
    std::sort(deviations.begin(), deviations.end());
    // A negative median can push the sum below zero: two samples of -1 give 0.0001 - 0.02. The
    // bound of 0 still lets the median sample itself through.
    const double limit =
        std::max(3.7065 * deviations[deviations.size() / 2] + 1e-4 + 0.02 * median, 0.0);
    Rgb sum{};
    int kept = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(ys[i] - median) <= limit) {
            for (int c = 0; c < 3; ++c) {
                sum[c] += samples[i][c];
            }
            ++kept;
        }
    }
    // kept is at least 1, as the median is one of the samples and its deviation of 0 never exceeds
    // the limit.
    return {sum[0] / kept, sum[1] / kept, sum[2] / kept};
}

// Feeds the frames in two bands each (rows 0 to 2, then the rest) and reads
// the result in bands of two rows.
std::vector<float> combine(Combination& combination, const std::vector<TestFrame>& frames) {
    for (const TestFrame& frame : frames) {
        const FrameStart start{
            .gain = frame.gain,
            .reference = frame.reference,
            .change_map = frame.map ? &*frame.map : nullptr,
        };
        EXPECT_TRUE(combination.begin(start).ok());
        const std::span<const float> samples = frame.samples;
        EXPECT_TRUE(combination.add(0, 3, samples.first(3 * kCombinationWidth * 4)).ok());
        EXPECT_TRUE(
            combination.add(3, kCombinationHeight - 3, samples.subspan(3 * kCombinationWidth * 4))
                .ok());
    }
    std::vector<float> light(kPixels * 3);
    for (std::uint32_t row = 0; row < kCombinationHeight; row += 2) {
        // Reads rows 0 to 1, 2 to 3 and then row 4 alone. These bands don't line up with those
        // that were added, so the output can't depend on the input's division.
        const std::uint32_t rows = std::min(2u, kCombinationHeight - row);
        const Status status = combination.result(
            row, rows,
            std::span<float>(light).subspan(std::size_t{row} * kCombinationWidth * 3,
                                            std::size_t{rows} * kCombinationWidth * 3));
        EXPECT_TRUE(status.ok());
    }
    return light;
}

// Makes one frame for each gain, with consecutive seeds so that their samples differ. The first
// frame becomes the reference.
std::vector<TestFrame> frames_of(std::initializer_list<double> gains, std::uint32_t seed,
                                 float coverage_zero_share) {
    std::vector<TestFrame> frames;
    for (const double gain : gains) {
        frames.push_back(TestFrame{.gain = gain,
                                   .reference = frames.empty(),
                                   .map = std::nullopt,
                                   .samples = random_samples(seed++, coverage_zero_share)});
    }
    return frames;
}

struct CombinationCase {
    const char* name;
    MergeKind kind;
    bool removes_movement;
    std::vector<TestFrame> frames;
    Rgb (*reference)(const std::vector<TestFrame>&, std::size_t);
};

std::vector<CombinationCase> combination_cases() {
    std::vector<CombinationCase> cases;
    cases.push_back(
        {"mean", MergeKind::noise, false, frames_of({1.0, 2.0, 0.5}, 1, 0.2f), mean_reference});
    // The first of these frames keeps no map, so mapped and unmapped frames meet in one mean.
    std::vector<TestFrame> mapped = frames_of({1.0, 1.5, 0.75}, 4, 0.1f);
    // Maps smaller than the picture: its last rows and columns read the map's
    // bottom and right edges clamped.
    mapped[1].map = small_map(3, 2, 9);
    mapped[2].map = small_map(5, 4, 10);
    cases.push_back({"mean with change maps", MergeKind::noise, false, mapped, mean_reference});
    cases.push_back({"mean for focus", MergeKind::focus, false, frames_of({1.0, 1.0}, 12, 0.0f),
                     mean_reference});
    cases.push_back({"exposure", MergeKind::exposure, false,
                     frames_of({1.0, 0.5, 2.0, 4.0}, 20, 0.2f), exposure_reference});
    // The second frame sees four times the light and clips where the base exceeds 0.25. The third
    // sees a quarter of it and agrees with the reference, except at every third pixel: there it
    // repeats the base, which its gain of 4 makes four times too bright, a ghost to be rejected.
    std::vector<TestFrame> bracketed = frames_of({1.0, 0.25, 4.0}, 30, 0.0f);
    // The ghost test compares with the reference in the reference's light.
    for (std::size_t i = 0; i < kPixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            const float base = bracketed[0].samples[4 * i + c] * 0.5f;
            bracketed[0].samples[4 * i + c] = base;
            bracketed[1].samples[4 * i + c] = std::min(base * 4.0f, 1.0f);
            bracketed[2].samples[4 * i + c] = i % 3 == 0 ? base : base * 0.25f;
        }
    }
    cases.push_back({"exposure bracket with clipping and ghosts", MergeKind::exposure, false,
                     bracketed, exposure_reference});
    cases.push_back({"trails", MergeKind::light_trails, false,
                     frames_of({1.0, 1.0, 1.0, 1.0, 1.0}, 40, 0.3f), trails_reference});
    cases.push_back({"robust odd", MergeKind::noise, true, frames_of({1.0, 2.0, 0.5}, 50, 0.2f),
                     robust_reference});
    // Random coverage removes samples pixel by pixel, so both robust cases meet odd and even
    // counts. Four frames only make four the largest count.
    cases.push_back({"robust even", MergeKind::noise, true,
                     frames_of({1.0, 1.0, 2.0, 0.5}, 60, 0.2f), robust_reference});
    cases.push_back({"robust for night sky", MergeKind::night_sky, true,
                     frames_of({1.0, 1.0, 1.0, 1.0, 1.0}, 70, 0.1f), robust_reference});
    return cases;
}

TEST(Combination, MatchesTheBruteForceReferences) {
    for (const CombinationCase& c : combination_cases()) {
        SCOPED_TRACE(c.name);
        // Declared before the combination, so it is destroyed after it and the folder is still
        // there while the combination cleans up.
        palomir::testing::TempDir folder;
        const MergeSettings settings{.kind = c.kind, .removes_movement = c.removes_movement};
        Result<std::unique_ptr<Combination>> made =
            combination_for(settings, pipeline::ImageSize{kCombinationWidth, kCombinationHeight},
                            folder / "merged.dng");
        ASSERT_TRUE(made.ok());
        Combination& combination = **made;
        EXPECT_EQ(combination.size, (pipeline::ImageSize{kCombinationWidth, kCombinationHeight}));
        const std::vector<float> light = combine(combination, c.frames);
        for (std::size_t p = 0; p < kPixels; ++p) {
            const Rgb expected = c.reference(c.frames, p);
            for (int k = 0; k < 3; ++k) {
                // The tolerance has a fixed and a relative part: 2e-5 around an expected 1, 5e-5
                // around 4.
                EXPECT_NEAR(light[3 * p + k], expected[k], 1e-5 + 1e-5 * std::abs(expected[k]))
                    << "pixel " << p << " channel " << k;
            }
        }
        // Reading out changes nothing.
        std::vector<float> again(kCombinationWidth * 3);
        ASSERT_TRUE(combination.result(kCombinationHeight - 1, 1, again).ok());
        EXPECT_TRUE(std::equal(again.begin(), again.end(), light.end() - kCombinationWidth * 3));
    }
}

// One pixel, given samples of (r, g, b, coverage), gain 1 each.
std::vector<float> one_pixel(MergeKind kind, bool removes_movement,
                             std::initializer_list<std::array<float, 4>> samples) {
    palomir::testing::TempDir folder;
    const MergeSettings settings{.kind = kind, .removes_movement = removes_movement};
    auto made = combination_for(settings, pipeline::ImageSize{1, 1}, folder / "merged.dng");
    EXPECT_TRUE(made.ok());
    bool first = true;
    for (const auto& sample : samples) {
        EXPECT_TRUE((*made)
                        ->begin(FrameStart{.gain = 1.0, .reference = first, .change_map = nullptr})
                        .ok());
        EXPECT_TRUE((*made)->add(0, 1, sample).ok());
        first = false;
    }
    std::vector<float> light(3);
    EXPECT_TRUE((*made)->result(0, 1, light).ok());
    return light;
}

TEST(Combination, EdgeCasesOfOnePixel) {
    // Works out to about 0.9500005: the sample at 1.0 has a weight so small that it barely moves
    // the result from 0.95.
    constexpr auto kClippedMean = static_cast<float>((1e-9 * 1.0 + 1e-4 * 0.95) / (1e-9 + 1e-4));
    struct Case {
        const char* name;
        MergeKind kind;
        bool removes_movement;
        // Refers to an array that lives as long as the cases declared below. A Case copied out of
        // this test would be left with a dangling list.
        std::initializer_list<std::array<float, 4>> samples;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {"mean uncovered",
         MergeKind::noise,
         false,
         {{0.5f, 0.5f, 0.5f, 0.0f}, {0.2f, 0.2f, 0.2f, 0.0f}},
         {0, 0, 0}},
        {"exposure uncovered", MergeKind::exposure, false, {{0.5f, 0.5f, 0.5f, 0.0f}}, {0, 0, 0}},
        {"trails uncovered", MergeKind::light_trails, false, {{0.5f, 0.5f, 0.5f, 0.4f}}, {0, 0, 0}},
        {"robust uncovered", MergeKind::noise, true, {{0.5f, 0.5f, 0.5f, 0.5f}}, {0, 0, 0}},
        // Weights 1e-9 (at 1.0, from 0.995 on) and 1e-4 (at 0.95): close to
        // 0.95 and far from black.
        {"exposure clipped everywhere is not black",
         MergeKind::exposure,
         false,
         {{1.0f, 1.0f, 1.0f, 1.0f}, {0.95f, 0.95f, 0.95f, 1.0f}},
         {kClippedMean, kClippedMean, kClippedMean}},
        {"trails two samples give the brightest",
         MergeKind::light_trails,
         false,
         {{0.1f, 0.1f, 0.1f, 1.0f}, {0.3f, 0.2f, 0.1f, 1.0f}},
         {0.3f, 0.2f, 0.1f}},
        {"trails three equal samples give their mean",
         MergeKind::light_trails,
         false,
         {{0.25f, 0.5f, 0.125f, 1.0f}, {0.25f, 0.5f, 0.125f, 1.0f}, {0.25f, 0.5f, 0.125f, 1.0f}},
         {0.25f, 0.5f, 0.125f}},
        {"robust two samples give their mean",
         MergeKind::noise,
         true,
         {{0.25f, 0.25f, 0.25f, 1.0f}, {0.75f, 0.75f, 0.75f, 1.0f}},
         {0.5f, 0.5f, 0.5f}},
        {"robust drops the outlier",
         MergeKind::noise,
         true,
         {{0.25f, 0.25f, 0.25f, 1.0f},
          {0.25f, 0.25f, 0.25f, 1.0f},
          {0.25f, 0.25f, 0.25f, 1.0f},
          {2.0f, 2.0f, 2.0f, 1.0f}},
         {0.25f, 0.25f, 0.25f}},
        {"robust below zero keeps the middle",
         MergeKind::noise,
         true,
         {{-1.0f, -1.0f, -1.0f, 1.0f}, {-1.0f, -1.0f, -1.0f, 1.0f}},
         {-1.0f, -1.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> light = one_pixel(c.kind, c.removes_movement, c.samples);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(light[k], c.expected[k], 1e-6) << k;
        }
    }
}

// Expects an error with the number of bytes asked for, rather than a wrapped product that would
// look like a small, affordable size.
TEST(Combination, AnUnaffordableSizeDoesNotFitInMemory) {
    struct Case {
        MergeKind kind;
        pipeline::ImageSize size;
        std::int64_t requested;
    };
    // For light trails the request of 5 * 2^53 bytes is 2^51 pixels of five floats, one float a
    // pixel more than the other two kinds.
    const Case cases[] = {
        // pixels x floats x 4 overflows 64 bits: the largest request there is.
        {MergeKind::noise, {0xFFFFFFFFu, 0xFFFFFFFFu}, std::numeric_limits<std::int64_t>::max()},
        {MergeKind::light_trails,
         {0xFFFFFFFFu, 0xFFFFFFFFu},
         std::numeric_limits<std::int64_t>::max()},
        // 2^31 x 2^20 pixels: 2^55 bytes for the four floats of Mean.
        {MergeKind::noise, {0x80000000u, 0x100000u}, std::int64_t{1} << 55},
        {MergeKind::exposure, {0x80000000u, 0x100000u}, std::int64_t{1} << 55},
        {MergeKind::light_trails, {0x80000000u, 0x100000u}, std::int64_t{5} << 53},
    };
    for (const Case& c : cases) {
        const MergeSettings settings{.kind = c.kind};
        const auto made = combination_for(settings, c.size, "merged.dng");
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().code(), ErrorCode::out_of_memory);
        EXPECT_EQ(made.error().message(), "the merge does not fit in memory");
        EXPECT_EQ(made.error().details().at("requested_bytes"), DetailValue(c.requested));
    }
}

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found.push_back(entry.path());
    }
    return found;
}

TEST(RobustCombination, KeepsFramesInHiddenFilesBesideTheTargetAndRemovesThem) {
    palomir::testing::TempDir folder;
    const std::vector<TestFrame> frames = frames_of({1.0, 1.0, 1.0}, 80, 0.0f);
    {
        auto made = combination_for(
            MergeSettings{.kind = MergeKind::noise, .removes_movement = true},
            pipeline::ImageSize{kCombinationWidth, kCombinationHeight}, folder / "merged.dng");
        ASSERT_TRUE(made.ok());
        combine(**made, frames);
        const auto files = entries(folder.path());
        // One file for each frame, still there after the result has been read.
        ASSERT_EQ(files.size(), 3u);
        for (const auto& file : files) {
            EXPECT_TRUE(file.filename().string().starts_with(".merged.dng.palomir-m")) << file;
            // Eight bytes a pixel are four half floats, 280 bytes for the 35 pixels.
            EXPECT_EQ(std::filesystem::file_size(file), kPixels * 8);
        }
    }
    // Leaving the block above destroyed the combination, which is what removes the files.
    EXPECT_TRUE(entries(folder.path()).empty());

    // Destroyed in the middle of a frame.
    {
        auto made = combination_for(
            MergeSettings{.kind = MergeKind::focus, .removes_movement = true},
            pipeline::ImageSize{kCombinationWidth, kCombinationHeight}, folder / "merged.dng");
        ASSERT_TRUE(made.ok());
        ASSERT_TRUE((*made)->begin(FrameStart{}).ok());
        ASSERT_TRUE(
            (*made)->add(0, 1, std::span(frames[0].samples).first(kCombinationWidth * 4)).ok());
        // The first frame has only one of its five rows, and beginning another must still succeed
        // and open a second file.
        ASSERT_TRUE((*made)->begin(FrameStart{}).ok());
        EXPECT_EQ(entries(folder.path()).size(), 2u);
    }
    EXPECT_TRUE(entries(folder.path()).empty());
}

TEST(RobustCombination, AFolderItCannotWriteFailsTheFrameAndLeavesNothing) {
    palomir::testing::TempDir folder;
    const std::filesystem::path missing = folder / "missing";
    auto made = combination_for(MergeSettings{.kind = MergeKind::noise, .removes_movement = true},
                                pipeline::ImageSize{kCombinationWidth, kCombinationHeight},
                                missing / "merged.dng");
    // The missing folder goes unnoticed at creation. It shows up when the first frame is begun, as
    // that is when its file is opened.
    ASSERT_TRUE(made.ok());
    const Status begun = (*made)->begin(FrameStart{});
    ASSERT_FALSE(begun.ok());
    EXPECT_EQ(begun.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(begun.error().message(), "a frame of the merge could not be kept on disk");
    const std::string path = std::get<std::string>(begun.error().details().at("path"));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), missing);
    EXPECT_EQ(std::get<std::string>(begun.error().details().at("reason")),
              "No such file or directory");
    // Destroys the combination now, so that the check below also covers whatever its destructor
    // does after a failed begin.
    made->reset();
    EXPECT_TRUE(entries(folder.path()).empty());
}

TEST(CombinationDeathTest, BandsAreWholeRowsInsideThePicture) {
    auto made =
        combination_for(MergeSettings{.kind = MergeKind::noise},
                        pipeline::ImageSize{kCombinationWidth, kCombinationHeight}, "m.dng");
    ASSERT_TRUE(made.ok());
    const std::vector<float> samples(kCombinationWidth * 4 * 2);
    // The samples hold exactly two rows, so only the position is wrong here: rows 4 and 5 of a
    // picture that ends at row 4. The next call has a valid position but passes two rows of
    // samples for one.
    EXPECT_DEATH((void)(*made)->add(kCombinationHeight - 1, 2, samples),
                 "a band lies within the merge and holds its rows whole");
    EXPECT_DEATH((void)(*made)->add(0, 1, samples),
                 "a band lies within the merge and holds its rows whole");
    auto robust =
        combination_for(MergeSettings{.kind = MergeKind::noise, .removes_movement = true},
                        pipeline::ImageSize{kCombinationWidth, kCombinationHeight}, "m.dng");
    ASSERT_TRUE(robust.ok());
    // This band is valid, so it is the absent begin that stops the program. Each EXPECT_DEATH runs
    // its call in a child process, and the objects here stay as they were.
    EXPECT_DEATH((void)(*robust)->add(0, 2, samples),
                 "writing_ != nullptr: a frame is begun before its bands are added");
}

}  // namespace
}  // namespace palomir::merge::detail
