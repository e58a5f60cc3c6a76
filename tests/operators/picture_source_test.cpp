/*
 * Builds picture sources from small in-memory images and checks both what make_picture_source
 * stores and what a PictureSourceNode gives back from it. A test hands an io::Image and a key to
 * make_picture_source on the rig's device, puts the shared source in a node without inputs, and
 * renders that node through a Graph. Samples arrive as 32-bit or 16-bit floats but are held as
 * half floats, so expected values either fit a half exactly or pass through a half conversion
 * first. The other tests cover refused pictures, the hash, a device fault and contract failures.
 */
#include "palomir/operators/picture_source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/operators/raw_source.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;

const Hash128 k_key{0x1111222233334444ull, 0x5555666677778888ull};

// The buffer is sized from `values` alone and not checked against the dimensions, which lets a
// test build a picture with a zero side. A picture with pixels needs width * height * 4 values.
io::Image picture(std::uint32_t width, std::uint32_t height, const std::vector<float>& values) {
    io::Image image;
    image.properties.width = width;
    image.properties.height = height;
    image.sample_type = io::SampleType::float32;
    image.samples = PageAlignedBuffer::allocate(values.size() * sizeof(float)).value();
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(image.samples.data(), values.data(), values.size() * sizeof(float));
    return image;
}

float through_half(float value) { return kernels::half_to_float(kernels::float_to_half(value)); }

TEST(PictureSource, OnePixelComesBackAsStored) {
    palomir::testing::OperatorRig rig;
    // Each value is a short sum of powers of two and fits a half float exactly, so the renders
    // below can be compared for equality.
    const std::vector<float> values = {0.25f, 1.5f, -0.125f, 0.5f};
    const std::shared_ptr<const PictureSource> source =
        make_picture_source(rig.device(), picture(1, 1, values), k_key).value();
    EXPECT_EQ(source->samples.name(), "picture samples");
    // One pixel of four channels at two bytes each.
    EXPECT_EQ(source->samples.size(), 8u);
    EXPECT_EQ(source->image.sample_type, io::SampleType::float16);
    // The samples live only in the device buffer from here on; the image keeps its other fields.
    EXPECT_EQ(source->image.samples.size(), 0u);
    EXPECT_EQ(source->key, k_key);

    const PictureSourceNode node(source);
    EXPECT_EQ(node.name(), "decode.picture");
    EXPECT_EQ(node.version(), 2u);
    EXPECT_EQ(node.input_count(), 0u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    const ImageDescriptor descriptor = node.output_descriptor({}).value();
    EXPECT_EQ(descriptor.size, (pipeline::ImageSize{1, 1}));
    EXPECT_EQ(descriptor.layout, pipeline::PixelLayout::four_channel);
    EXPECT_EQ(descriptor.encoding, pipeline::PixelEncoding::scene_linear);
    EXPECT_FALSE(descriptor.cfa.has_value());
    EXPECT_EQ(descriptor.white, 1.0f);

    Graph graph;
    const NodeId id = *graph.add(std::make_shared<PictureSourceNode>(source), {});
    const pipeline::CpuImage cpu = palomir::testing::reference_render(graph, id, {0, 0, 1, 1});
    EXPECT_EQ(cpu.values, values);
    const pipeline::CpuImage gpu = rig.render(graph, id, {0, 0, 1, 1}, 16).value();
    EXPECT_EQ(gpu.values, values);
}

TEST(PictureSource, FloatsBecomeHalfFloatsThatSaturate) {
    palomir::testing::OperatorRig rig;
    std::vector<float> values =
        palomir::testing::pattern_values(palomir::testing::image_descriptor(27, 19), 9);
    // The largest finite half is 65504, so 70000 and the infinity must be limited to it with their
    // sign kept. 1.0e-7 lies between 2^-24 and 2^-23, the two smallest positive halves, and so
    // exercises the subnormal range.
    values[0] = 7.0e4f;
    values[1] = -std::numeric_limits<float>::infinity();
    values[2] = 1.0e-7f;
    const std::shared_ptr<const PictureSource> source =
        make_picture_source(rig.device(), picture(27, 19, values), k_key).value();
    Graph graph;
    const NodeId id = *graph.add(std::make_shared<PictureSourceNode>(source), {});
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, id));
    const pipeline::CpuImage all = palomir::testing::reference_render(graph, id, {0, 0, 27, 19});
    EXPECT_EQ(all.values[0], 65504.0f);
    EXPECT_EQ(all.values[1], -65504.0f);
    for (std::size_t i = 2; i < values.size(); ++i) {
        ASSERT_EQ(all.values[i], through_half(values[i])) << i;
    }
}

TEST(PictureSource, HalfFloatsAreWrappedWithoutACopy) {
    palomir::testing::OperatorRig rig;
    io::Image image;
    image.properties.width = 3;
    image.properties.height = 2;
    image.sample_type = io::SampleType::float16;
    const std::vector<float> values =
        palomir::testing::pattern_values(palomir::testing::image_descriptor(3, 2), 1);
    image.samples = to_float16(std::as_bytes(std::span(values))).value();
    // The address has to be read before the image is moved away; finding the same address in the
    // source's buffer proves that the samples were not copied.
    const std::byte* memory = image.samples.data();
    const std::shared_ptr<const PictureSource> source =
        make_picture_source(rig.device(), std::move(image), k_key).value();
    EXPECT_EQ(source->samples.bytes().data(), memory);
    Graph graph;
    const NodeId id = *graph.add(std::make_shared<PictureSourceNode>(source), {});
    const pipeline::CpuImage all = palomir::testing::reference_render(graph, id, {0, 0, 3, 2});
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(all.values[i], through_half(values[i]));
}

// Covers three ways to have no pixels: zero width, zero height, and a 2 x 2 size with no samples
// behind it. All must give the same error.
TEST(PictureSource, RefusesAPictureWithoutPixels) {
    palomir::testing::OperatorRig rig;
    std::vector<io::Image> empty;
    empty.push_back(picture(0, 4, {}));
    empty.push_back(picture(4, 0, {}));
    {
        io::Image no_samples;
        no_samples.properties.width = 2;
        no_samples.properties.height = 2;
        empty.push_back(std::move(no_samples));
    }
    for (io::Image& image : empty) {
        const auto made = make_picture_source(rig.device(), std::move(image), k_key);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().code(), ErrorCode::decode_unsupported);
        EXPECT_EQ(made.error().message(), "the picture has no pixels");
        EXPECT_EQ(made.error().details().at("reason"), DetailValue(std::string("empty picture")));
    }
}

TEST(PictureSource, HashesTheKeyAndTheSize) {
    palomir::testing::OperatorRig rig;
    // 24 floats are six pixels, which fill 2 x 3, 3 x 2 and 6 x 1 alike, so the hashes below can
    // differ only by key or shape.
    const std::vector<float> values(4 * 6, 0.5f);
    const auto hash_of = [&](Hash128 key, std::uint32_t width, std::uint32_t height) {
        Hasher hasher;
        PictureSourceNode(
            make_picture_source(rig.device(), picture(width, height, values), key).value())
            .hash(hasher);
        return hasher.finish();
    };
    Hasher expected;
    // Key, then width, then height: a hash depends on the order of its parts, so the node has to
    // add them in this one.
    expected.add_hash(k_key).add_uint32(2).add_uint32(3);
    EXPECT_EQ(hash_of(k_key, 2, 3), expected.finish());
    EXPECT_NE(hash_of(Hash128{1, 2}, 2, 3), hash_of(k_key, 2, 3));
    EXPECT_NE(hash_of(k_key, 3, 2), hash_of(k_key, 2, 3));
    // 6 x 1 has as many pixels as 2 x 3, so hashing the pixel count instead of both sides would
    // fail here.
    EXPECT_NE(hash_of(k_key, 6, 1), hash_of(k_key, 2, 3));
}

TEST(PictureSource, ADeviceFailureComesBackUnchanged) {
    gpu::DeviceOptions options;
    // Only wrapping the buffer fails; nullopt lets the other fault points carry on. The picture
    // itself is valid, so the error can't come from the empty-picture check.
    options.faults = [](gpu::FaultPoint point) -> std::optional<std::string> {
        if (point == gpu::FaultPoint::wrap_buffer) return "refused";
        return std::nullopt;
    };
    palomir::testing::OperatorRig rig(options);
    const auto made = make_picture_source(rig.device(), picture(1, 1, {0, 0, 0, 1}), k_key);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code(), ErrorCode::internal);
    EXPECT_EQ(made.error().details().at("buffer"), DetailValue(std::string("picture samples")));
}

using PictureSourceDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why this one has
// its own fixture name.
TEST_F(PictureSourceDeathTest, NodesNeedASourceAndHaveNoInputs) {
    EXPECT_DEATH(PictureSourceNode(nullptr),
                 palomir::testing::contract_report("source_ != nullptr",
                                                   "a picture source node needs a source"));
    palomir::testing::OperatorRig rig;
    const PictureSourceNode node(
        make_picture_source(rig.device(), picture(1, 1, {0, 0, 0, 1}), k_key).value());
    EXPECT_DEATH((void)node.input_region(0, {0, 0, 1, 1}, {}),
                 palomir::testing::contract_report("false", "a source node has no inputs"));
}

}  // namespace
}  // namespace palomir::operators
