/*
 * Pins down how decoded raw images become a source node: make_raw_source wraps a mosaic's integers
 * in place, turns developed float samples into half floats, and sends linear camera data through
 * the development first. The helpers at the top build small images of these kinds, while
 * development_matrix and developed_pixel recompute the expected pixels, which are then compared
 * for exact equality and not within a tolerance. Images are moved into the calls, so whatever a
 * test needs afterwards is copied or noted beforehand. Refusals are checked by error code and, in
 * most cases, by their details.
 */
#include "palomir/operators/raw_source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/camera_color.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/operators/input_color.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;

const Hash128 k_raw_key{0x0123456789abcdefull, 0xfedcba9876543210ull};

io::CfaPattern rggb() {
    const io::CfaColor colors[] = {io::CfaColor::red, io::CfaColor::green, io::CfaColor::green,
                                   io::CfaColor::blue};
    return io::CfaPattern(2, 2, colors);
}

template <typename T>
PageAlignedBuffer buffer_of(const std::vector<T>& values) {
    PageAlignedBuffer buffer = PageAlignedBuffer::allocate(values.size() * sizeof(T)).value();
    // An empty vector may return a null data pointer, and memcpy must not be given one even for
    // zero bytes.
    if (!values.empty()) std::memcpy(buffer.data(), values.data(), values.size() * sizeof(T));
    return buffer;
}

// A camera matrix that is not the identity, invertible, with a positive
// response to D65.
std::vector<std::array<float, 3>> camera_rows() {
    // development_matrix spells out the same nine numbers row by row, so a change here has to be
    // made there as well.
    return {{0.7f, 0.1f, -0.05f}, {-0.2f, 1.1f, 0.15f}, {0.05f, -0.1f, 0.8f}};
}

// The decoder and sample type stay at their defaults, which the refusal texts below show as libraw
// and uint16. With one component and a filter pattern the image is accepted by make_raw_source,
// and the first refusal cases start from it and spoil one property.
io::RawImage mosaic(std::uint32_t width, std::uint32_t height) {
    io::RawImage image;
    image.width = width;
    image.height = height;
    image.components = 1;
    image.cfa = rggb();
    image.white_level = 16383.0f;
    image.black_levels = io::BlackLevels(1, 1, 1, {512.0f});
    std::vector<std::uint16_t> samples(std::size_t{width} * height);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The odd multiplier makes the first 16384 samples all different, so a shifted row or
        // column shows up. Sample 1 is 2654435761 mod 16384 = 14769 and sample 2 is 13154; none
        // exceeds the white level of 16383.
        samples[i] = static_cast<std::uint16_t>((i * 2654435761u) % 16384);
    }
    image.samples = buffer_of(samples);
    return image;
}

// LibRaw linear data: `components` samples a pixel, each from `values` in turn.
template <typename T>
io::RawImage linear(std::uint32_t width, std::uint32_t height, std::uint8_t components,
                    const std::vector<T>& values) {
    io::RawImage image;
    image.width = width;
    image.height = height;
    image.components = components;
    // A type other than float is labelled uint16, so T has to be float or std::uint16_t.
    image.sample_type = std::is_same_v<T, float> ? io::SampleType::float32 : io::SampleType::uint16;
    image.white_level = 65535.0f;
    image.black_levels = io::BlackLevels(1, 1, components, std::vector<float>(components, 0.0f));
    image.xyz_to_camera = camera_rows();
    std::vector<T> samples(std::size_t{width} * height * components);
    // The values run on across pixel boundaries: {1200, 30000, 64000, 7} with three components
    // gives (1200, 30000, 64000), then (7, 1200, 30000). The list must not be empty, as its size
    // is the divisor.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = values[i % values.size()];
    image.samples = buffer_of(samples);
    return image;
}

// The values are stored as given, so the caller has to supply width * height * 4 of them. Four
// float components from core_image without a filter array count as already developed, and no
// camera matrix is set for them.
io::RawImage developed_float(std::uint32_t width, std::uint32_t height,
                             const std::vector<float>& values) {
    io::RawImage image;
    image.decoder = io::RawDecoder::core_image;
    image.width = width;
    image.height = height;
    image.components = 4;
    image.sample_type = io::SampleType::float32;
    image.white_level = 1.0f;
    image.black_levels = io::BlackLevels(1, 1, 4, {0, 0, 0, 0});
    image.samples = buffer_of(values);
    return image;
}

// The development matrix of the test camera, as develop_linear builds it.
color::Matrix3 development_matrix(double baseline_exposure) {
    io::RawImage probe = linear<std::uint16_t>(1, 1, 3, {0});
    const color::Matrix3 c = input_color_data(probe).value().camera_to_rec2020;
    const color::Matrix3 xyz_to_camera{
        {0.7f, 0.1f, -0.05f, -0.2f, 1.1f, 0.15f, 0.05f, -0.1f, 0.8f}};
    const color::Vector3 m = color::d65_multipliers(xyz_to_camera).value();
    color::Matrix3 result;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            // Column j is scaled by the D65 multiplier of camera component j, so white balance
            // acts on the camera values before the matrix mixes them. The exposure is in stops: 0
            // leaves the factor at 1, and 1 doubles each element.
            result.elements[3 * i + j] = std::exp2(baseline_exposure) * c.at(i, j) * m[j];
        }
    }
    return result;
}

// The developed value of normalised camera values n, in the order of the
// development, rounded to a half float and back.
std::array<float, 3> developed_pixel(const color::Matrix3& matrix, const std::array<float, 3>& n) {
    std::array<float, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) {
        // Each element is narrowed to float before it is multiplied; products formed in double
        // could round differently and break the exact comparisons.
        const auto m = [&](std::size_t j) { return static_cast<float>(matrix.at(k, j)); };
        // Float addition is not associative, so the grouping, first two products and then the
        // third, is part of the expected result.
        const float value = (m(0) * n[0] + m(1) * n[1]) + m(2) * n[2];
        out[k] = kernels::half_to_float(kernels::float_to_half(value));
    }
    return out;
}

std::vector<float> floats_of(const PageAlignedBuffer& halves) {
    std::vector<float> values(halves.size() / 2);
    kernels::halves_to_floats(reinterpret_cast<const std::uint16_t*>(halves.data()), values.data(),
                              values.size());
    return values;
}

void expect_unsupported(const Error& error, const std::string& reason) {
    EXPECT_EQ(error.code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(error.message(),
              "the raw source renders only single-component colour filter array data with 16-bit "
              "samples, developed data, or linear data of three components");
    EXPECT_EQ(error.details().at("reason"), DetailValue(reason));
}

TEST(RawSource, AMosaicKeepsItsSamplesAndDescribesRawSensorData) {
    palomir::testing::OperatorRig rig;
    io::RawImage image = mosaic(37, 23);
    const std::vector<std::uint16_t> samples(image.uint16_samples().begin(),
                                             image.uint16_samples().end());
    // The address is noted before the image is moved away; finding it again in the source proves
    // that the samples were not copied.
    const std::byte* memory = image.samples.data();
    const std::shared_ptr<const RawSource> source =
        make_raw_source(rig.device(), std::move(image), k_raw_key).value();
    EXPECT_EQ(source->samples.name(), "raw samples");
    // Wrapped, not copied; the image keeps only the metadata.
    EXPECT_EQ(source->samples.bytes().data(), memory);
    EXPECT_EQ(source->image.samples.size(), 0u);
    EXPECT_EQ(source->key, k_raw_key);
    EXPECT_FALSE(source->developed());

    const RawSourceNode node(source);
    EXPECT_EQ(node.name(), "decode.raw_source");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 0u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    const ImageDescriptor descriptor = node.output_descriptor({}).value();
    EXPECT_EQ(descriptor.size, (pipeline::ImageSize{37, 23}));
    EXPECT_EQ(descriptor.layout, pipeline::PixelLayout::single_channel);
    EXPECT_EQ(descriptor.encoding, pipeline::PixelEncoding::raw_sensor);
    EXPECT_EQ(descriptor.cfa, rggb());
    EXPECT_EQ(descriptor.white, 16383.0f);
    EXPECT_FALSE(descriptor.output_color.has_value());

    Graph graph;
    const NodeId id = *graph.add(std::make_shared<RawSourceNode>(source), {});
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, id));
    // The raw integers, unscaled: (0, 0) is the buffer's first sample.
    const pipeline::CpuImage all = palomir::testing::reference_render(graph, id, {0, 0, 37, 23});
    // Exact comparison works because each 16-bit integer has an exact float value. The image
    // states a black level of 512, yet sample 0 has to come out as 0, so no black is subtracted
    // here.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(all.values[i], static_cast<float>(samples[i])) << i;
    }
}

TEST(RawSource, RefusesDataItCannotRender) {
    palomir::testing::OperatorRig rig;
    struct Case {
        io::RawImage image;
        const char* reason;
    };
    std::vector<Case> cases;
    {
        io::RawImage image = mosaic(4, 4);
        image.cfa.reset();
        cases.push_back({std::move(image),
                         "decoder libraw, components 1, colour filter array absent, "
                         "sample type uint16"});
    }
    {
        io::RawImage image = mosaic(4, 4);
        image.sample_type = io::SampleType::float32;
        image.samples = buffer_of(std::vector<float>(16, 0.5f));
        cases.push_back({std::move(image),
                         "decoder libraw, components 1, colour filter array present, "
                         "sample type float32"});
    }
    {
        // Three components from the system decoder are not developed.
        io::RawImage image = linear<std::uint16_t>(4, 4, 3, {1, 2, 3});
        // The same pixels from the default decoder would be developed as linear data, so the
        // decoder decides the refusal.
        image.decoder = io::RawDecoder::core_image;
        cases.push_back({std::move(image),
                         "decoder core_image, components 3, colour filter array "
                         "absent, sample type uint16"});
    }
    {
        io::RawImage image = developed_float(2, 2, std::vector<float>(16, 0.5f));
        image.cfa = rggb();
        cases.push_back({std::move(image),
                         "decoder core_image, components 4, colour filter array "
                         "present, sample type float32"});
    }
    {
        io::RawImage image = linear<std::uint16_t>(4, 4, 4, {1, 2, 3, 4});
        // Four 16-bit integer components are developed when they come from libraw, as a later test
        // shows; from core_image they are refused.
        image.decoder = io::RawDecoder::core_image;
        cases.push_back({std::move(image),
                         "decoder core_image, components 4, colour filter array "
                         "absent, sample type uint16"});
    }
    for (Case& c : cases) {
        const Result<std::shared_ptr<const RawSource>> made =
            make_raw_source(rig.device(), std::move(c.image), k_raw_key);
        ASSERT_FALSE(made.ok()) << c.reason;
        expect_unsupported(made.error(), c.reason);
    }
}

TEST(RawSource, DevelopedFloatsBecomeHalfFloatsAndHashApart) {
    palomir::testing::OperatorRig rig;
    std::vector<float> values =
        palomir::testing::pattern_values(palomir::testing::image_descriptor(19, 11), 3);
    // The largest finite half is 65504, so these two values overflow it in both directions. They
    // sit at the front, and the rest of the pattern is compared with the plain half conversion
    // from index 2 on.
    values[0] = 1.0e6f;  // beyond the half range
    values[1] = -7.0e4f;
    io::RawImage image = developed_float(19, 11, values);
    const std::shared_ptr<const RawSource> source =
        make_raw_source(rig.device(), std::move(image), k_raw_key).value();
    EXPECT_TRUE(source->developed());
    EXPECT_EQ(source->image.sample_type, io::SampleType::float16);
    EXPECT_EQ(source->samples.size(), std::size_t{19} * 11 * 8);

    const RawSourceNode node(source);
    const ImageDescriptor descriptor = node.output_descriptor({}).value();
    EXPECT_EQ(descriptor.layout, pipeline::PixelLayout::four_channel);
    EXPECT_EQ(descriptor.encoding, pipeline::PixelEncoding::scene_linear);
    EXPECT_FALSE(descriptor.cfa.has_value());
    EXPECT_EQ(descriptor.white, 1.0f);

    Graph graph;
    const NodeId id = *graph.add(std::make_shared<RawSourceNode>(source), {});
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, id));
    const pipeline::CpuImage all = palomir::testing::reference_render(graph, id, {0, 0, 19, 11});
    EXPECT_EQ(all.values[0], 65504.0f);
    EXPECT_EQ(all.values[1], -65504.0f);
    for (std::size_t i = 2; i < values.size(); ++i) {
        ASSERT_EQ(all.values[i], kernels::half_to_float(kernels::float_to_half(values[i]))) << i;
    }

    // The same file key and size as a mosaic, told apart by "float16".
    const std::shared_ptr<const RawSource> raw =
        make_raw_source(rig.device(), mosaic(19, 11), k_raw_key).value();
    Hasher expected;
    // Key, width and height, in this order, are the whole hash input of a mosaic node. The same
    // hasher is later extended by one string, which pins the developed hash to this prefix plus
    // the sample type; a new or reordered field would fail both comparisons.
    expected.add_hash(k_raw_key).add_uint32(19).add_uint32(11);
    Hasher mosaic_hash;
    RawSourceNode(raw).hash(mosaic_hash);
    EXPECT_EQ(mosaic_hash.finish(), expected.finish());
    expected.add_string("float16");
    Hasher developed_hash;
    node.hash(developed_hash);
    EXPECT_EQ(developed_hash.finish(), expected.finish());
}

TEST(RawSource, HalfFloatsAreTakenAsTheyAre) {
    palomir::testing::OperatorRig rig;
    // develop_linear already leaves float16 samples, so make_raw_source has nothing to convert and
    // can wrap the buffer it is given.
    io::RawImage image = develop_linear(linear<std::uint16_t>(5, 3, 3, {100, 200, 300})).value();
    const std::byte* memory = image.samples.data();
    const std::shared_ptr<const RawSource> source =
        make_raw_source(rig.device(), std::move(image), k_raw_key).value();
    EXPECT_EQ(source->samples.bytes().data(), memory);
    EXPECT_TRUE(source->developed());
}

TEST(RawSource, ADeviceFailureComesBackUnchanged) {
    gpu::DeviceOptions options;
    // The hook returns a text for wrap_buffer and nullopt for other points, which confines the
    // failure to the wrapping of the sample buffer.
    options.faults = [](gpu::FaultPoint point) -> std::optional<std::string> {
        if (point == gpu::FaultPoint::wrap_buffer) return "refused";
        return std::nullopt;
    };
    palomir::testing::OperatorRig rig(options);
    const Result<std::shared_ptr<const RawSource>> made =
        make_raw_source(rig.device(), mosaic(4, 4), k_raw_key);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code(), ErrorCode::internal);
    EXPECT_EQ(made.error().details().at("buffer"), DetailValue(std::string("raw samples")));
}

TEST(ToFloat16, RoundsToNearestEvenAndSaturates) {
    const std::vector<float> values = {0.0f,     -0.0f,
                                       1.0f,     1.0f + 1.0f / 4096.0f,
                                       65504.0f, 65520.0f,
                                       -1.0e30f, std::numeric_limits<float>::infinity(),
                                       6.0e-8f,  std::numeric_limits<float>::quiet_NaN()};
    const PageAlignedBuffer halves = to_float16(std::as_bytes(std::span(values))).value();
    ASSERT_EQ(halves.size(), values.size() * 2);
    const std::vector<float> back = floats_of(halves);
    EXPECT_EQ(back[0], 0.0f);
    EXPECT_TRUE(std::signbit(back[1]));
    EXPECT_EQ(back[2], 1.0f);
    EXPECT_EQ(back[3], 1.0f);  // halfway between two halves: to the even one
    EXPECT_EQ(back[4], 65504.0f);
    // 65520 is midway between 65504, the largest finite half, and 65536, where the next step would
    // be; saturation keeps it at 65504.
    EXPECT_EQ(back[5], 65504.0f);  // infinity as a plain conversion
    EXPECT_EQ(back[6], -65504.0f);
    EXPECT_EQ(back[7], 65504.0f);
    EXPECT_EQ(back[8], 5.9604644775390625e-8f);  // the smallest subnormal
    EXPECT_TRUE(std::isnan(back[9]));

    const std::byte three[3] = {};
    // Three bytes do not fill one float. Whole floats are counted, 3 / 4 = 0, and the result is an
    // empty buffer, not an error.
    EXPECT_EQ(to_float16(three).value().size(), 0u);
}

TEST(DevelopLinear, MapsWhiteThroughTheDevelopmentMatrixAndKeepsNegatives) {
    const color::Matrix3 matrix = development_matrix(0.0);
    io::RawImage image = linear<std::uint16_t>(3, 1, 3, {65535, 65535, 65535, 0, 0, 0});
    image.black_levels = io::BlackLevels(1, 1, 3, {0.0f, 0.0f, 0.0f});
    // Pixel 2 sits below a black level of 1000 on red.
    image.black_levels = io::BlackLevels(1, 1, 3, {1000.0f, 0.0f, 0.0f});
    // Pixel 0 is at the white level, pixel 1 at the black levels, and pixel 2 has a red of 500
    // under a black of 1000. The nine samples replace those written by linear and must keep its
    // layout of 3 x 1 pixels with three components.
    std::vector<std::uint16_t> samples = {65535, 65535, 65535, 1000, 0, 0, 500, 0, 0};
    image.samples = buffer_of(samples);
    image.gain_maps.push_back(io::GainMap{});
    image.baseline_exposure = 0.0;
    image.orientation = io::Orientation::half_turn;

    const io::RawImage developed = develop_linear(std::move(image)).value();
    EXPECT_EQ(developed.components, 4);
    EXPECT_EQ(developed.sample_type, io::SampleType::float16);
    EXPECT_EQ(developed.black_levels, io::BlackLevels(1, 1, 4, {0, 0, 0, 0}));
    EXPECT_EQ(developed.white_level, 1.0f);
    EXPECT_EQ(developed.baseline_exposure, 0.0);
    EXPECT_TRUE(developed.gain_maps.empty());
    // Orientation and camera matrix pass through, while the fields that describe sample values are
    // rewritten to fit the developed data: black 0, white 1 and no gain maps.
    EXPECT_EQ(developed.orientation, io::Orientation::half_turn);
    EXPECT_EQ(developed.xyz_to_camera, camera_rows());
    ASSERT_EQ(developed.samples.size(), 3u * 8u);

    const std::vector<float> values = floats_of(developed.samples);
    const float red_white = (65535.0f - 1000.0f) / (65535.0f - 1000.0f);
    const std::array<float, 3> white = developed_pixel(matrix, {red_white, 1.0f, 1.0f});
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(values[k], white[k]) << k;
    EXPECT_EQ(values[3], 1.0f);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(values[4 + k], 0.0f) << k;
    // Red becomes (500 - 1000) / (65535 - 1000) = -500 / 64535, about -0.0077, and goes through
    // the matrix unclipped; a clamp at zero would turn the three colour channels into 0.
    const std::array<float, 3> below = developed_pixel(matrix, {-500.0f / 64535.0f, 0.0f, 0.0f});
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(values[8 + k], below[k]) << k;
    EXPECT_LT(values[8], 0.0f);
    EXPECT_EQ(values[11], 1.0f);
}

TEST(DevelopLinear, AppliesBlackPatternsBaselineExposureAndFloatSamplesOnEveryRow) {
    // Enough rows for every thread, a 2 x 2 black pattern per component and
    // one stop of baseline exposure.
    constexpr std::uint32_t width = 7;
    // With 7 columns and 41 rows the 2 x 2 black pattern is cut at the right and lower edges. The
    // odd width also shifts it against the running pixel index: pixel 7 is at x 0, y 1, so a
    // lookup by index parity would pick another column's levels.
    constexpr std::uint32_t height = 41;
    const color::Matrix3 matrix = development_matrix(1.0);
    std::vector<float> samples(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // 7919 shares no factor with 4000, so the 861 samples are all different, and they stay
        // below the white level of 4095. The added 0.25 is exact in float and would be lost if
        // samples passed through an integer.
        samples[i] = static_cast<float>((i * 7919) % 4000) + 0.25f;
    }
    io::RawImage image = linear<float>(width, height, 3, samples);
    image.white_level = 4095.0f;
    image.baseline_exposure = 1.0;
    std::vector<float> black(2 * 2 * 3);
    for (std::size_t i = 0; i < black.size(); ++i) black[i] = 60.0f + 10.0f * static_cast<float>(i);
    image.black_levels = io::BlackLevels(2, 2, 3, black);
    const io::BlackLevels levels = image.black_levels;

    const io::RawImage developed = develop_linear(std::move(image)).value();
    const std::vector<float> values = floats_of(developed.samples);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::array<float, 3> n{};
            for (std::uint8_t c = 0; c < 3; ++c) {
                const float b = levels.at(x, y, c);
                // The white level is lowered by the same black as the sample. Sample 0 is 0.25
                // over a black of 60, giving -59.75 / 4035, about -0.0148, so negative values
                // occur in this run too.
                n[c] = (samples[3 * (std::size_t{y} * width + x) + c] - b) / (4095.0f - b);
            }
            const std::array<float, 3> expected = developed_pixel(matrix, n);
            const std::size_t at = 4 * (std::size_t{y} * width + x);
            for (std::size_t k = 0; k < 3; ++k) {
                ASSERT_EQ(values[at + k], expected[k]) << x << ", " << y << ", " << k;
            }
            ASSERT_EQ(values[at + 3], 1.0f);
        }
    }
}

TEST(DevelopLinear, IgnoresTheFourthComponentOfFourComponentData) {
    // LibRaw delivers the three colours of linear DNG files in four-sample pixels.
    const io::RawImage three =
        develop_linear(linear<std::uint16_t>(6, 5, 3, {1200, 30000, 64000, 7})).value();
    // Without each fourth number this is the sequence the three-component image repeats: (1200,
    // 30000, 64000), (7, 1200, 30000), (64000, 7, 1200), (30000, 64000, 7). The ignored numbers 7,
    // 9999, 0 and 65535 lie far apart, so a leak into the colours would show.
    const io::RawImage four =
        develop_linear(linear<std::uint16_t>(6, 5, 4,
                                             {1200, 30000, 64000, 7, 7, 1200, 30000, 9999, 64000, 7,
                                              1200, 0, 30000, 64000, 7, 65535}))
            .value();
    const std::vector<float> a = floats_of(three.samples);
    const std::vector<float> b = floats_of(four.samples);
    EXPECT_EQ(a, b);

    palomir::testing::OperatorRig rig;
    const std::shared_ptr<const RawSource> source =
        make_raw_source(rig.device(), linear<std::uint16_t>(6, 5, 4, {1200, 30000, 64000, 0}),
                        k_raw_key)
            .value();
    EXPECT_TRUE(source->developed());
    // The decoder field stays libraw after development, so developed() cannot be told from that
    // field alone.
    EXPECT_EQ(source->image.decoder, io::RawDecoder::libraw);
}

TEST(DevelopLinear, RefusesAWhiteLevelNotAboveEveryBlackLevel) {
    io::RawImage image = linear<std::uint16_t>(4, 4, 3, {512});
    image.white_level = 512.0f;
    // One component at the white level is enough for a refusal: its divisor, white minus black,
    // would be 512 - 512 = 0. Equality therefore counts as failure, not just a black level above
    // white.
    image.black_levels = io::BlackLevels(1, 1, 3, {0.0f, 512.0f, 100.0f});
    const Result<io::RawImage> developed = develop_linear(std::move(image));
    ASSERT_FALSE(developed.ok());
    EXPECT_EQ(developed.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(developed.error().message(), "the white level is not above every black level");
    EXPECT_EQ(developed.error().details().at("argument"), DetailValue(std::string("image")));
    EXPECT_EQ(developed.error().details().at("reason"),
              DetailValue(std::string("white level 512, largest black level 512")));

    io::RawImage nan_white = linear<std::uint16_t>(4, 4, 3, {512});
    // Ordered comparisons with NaN are false, so a check for white <= black would let this
    // through; the condition has to demand white > black and refuse otherwise.
    nan_white.white_level = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(develop_linear(std::move(nan_white)).error().code(), ErrorCode::invalid_argument);
}

TEST(DevelopLinear, PassesCameraDescriptionErrorsOn) {
    io::RawImage image = linear<std::uint16_t>(2, 2, 3, {1});
    image.xyz_to_camera.clear();
    // The expected error comes from input_color_data itself, before the image is moved, so the
    // comparison holds whatever that error says.
    const Error expected = input_color_data(image).error();
    palomir::testing::OperatorRig rig;
    const Result<std::shared_ptr<const RawSource>> made =
        make_raw_source(rig.device(), std::move(image), k_raw_key);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), expected);
}

using RawSourceDeathTest = ::testing::Test;

TEST_F(RawSourceDeathTest, NodesNeedASourceAndHaveNoInputs) {
    // EXPECT_DEATH runs the statement in a child process, so the failed contract ends that process
    // and the test goes on to the next check.
    EXPECT_DEATH(RawSourceNode(nullptr),
                 palomir::testing::contract_report("source_ != nullptr",
                                                   "a raw source node needs a source"));
    palomir::testing::OperatorRig rig;
    const RawSourceNode node(make_raw_source(rig.device(), mosaic(4, 4), k_raw_key).value());
    EXPECT_DEATH((void)node.input_region(0, {0, 0, 1, 1}, {}),
                 palomir::testing::contract_report("false", "a source node has no inputs"));
}

}  // namespace
}  // namespace palomir::operators
