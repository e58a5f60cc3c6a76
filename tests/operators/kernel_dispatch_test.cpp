/*
 * Checks the helpers that operators use to hand work to GPU kernels: the geometry and texture
 * bindings derived from a node's context, the errors when a kernel is missing, and the matrix
 * functions. DispatchContext builds a context over real textures with distinct input origins, so a
 * mixed-up index shows in the numbers. MissingKernelNode then takes the missing-kernel error
 * through a whole render. The last tests run a colour matrix node on known pixels and over a
 * larger image.
 */
#include "palomir/operators/kernel_dispatch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/color_space.hpp"

namespace palomir::operators::detail {
namespace {

using palomir::testing::contract_report;
using pipeline::CachePolicy;
using pipeline::GpuImage;
using pipeline::ImageDescriptor;
using pipeline::PixelRegion;

// The context needs a residency object, but these tests ask nothing about buffers, so additions
// are ignored.
class NoResidency final : public pipeline::NodeResidency {
  public:
    void add(const gpu::Buffer&) override {}
};

// A context over real textures: `inputs` inputs, input i holding a region at
// (10 + i, 20 + 2i), and the output region 5x3 at (12, 22).
class DispatchContext {
  public:
    DispatchContext(palomir::testing::OperatorRig& rig, std::size_t inputs)
        : list_(std::move(rig.device().create_command_list("dispatch test")).value()) {
        // Creates one texture more than there are inputs; the last one is the output. All of them
        // must exist before the next loop takes their addresses, since a growing vector would move
        // them.
        for (std::size_t i = 0; i <= inputs; ++i) textures_.push_back(texture(rig));
        for (std::size_t i = 0; i < inputs; ++i) {
            const auto offset = static_cast<std::uint32_t>(i);
            // Distinct offsets in x and y tell the inputs apart: input 2 sits at (12, 24).
            images_.push_back(
                {&textures_[i], PixelRegion{10 + offset, 20 + 2 * offset, 8, 8}, &descriptor_});
        }
        list_.begin();
        // Built last, when the textures and images are complete. The 5x3 output region is smaller
        // than its 8x8 texture, so a size read from the texture instead of the region would show.
        context_.emplace(pipeline::GpuNodeContext{list_, residency_, rig.kernels(), images_,
                                                  textures_.back(), PixelRegion{12, 22, 5, 3},
                                                  descriptor_});
    }

    pipeline::GpuNodeContext& operator*() { return *context_; }
    const gpu::Texture& texture_at(std::size_t i) const { return textures_[i]; }

  private:
    // The textures are as large as the input regions, 8x8.
    static gpu::Texture texture(palomir::testing::OperatorRig& rig) {
        return std::move(rig.device().create_texture(
                             {8, 8, gpu::PixelFormat::rgba32_float, gpu::StorageMode::shared,
                              gpu::TextureUsage::shader_read_write, "dispatch test texture"}))
            .value();
    }

    gpu::CommandList list_;
    NoResidency residency_;
    ImageDescriptor descriptor_ = palomir::testing::image_descriptor(64, 64);
    std::vector<gpu::Texture> textures_;
    std::vector<GpuImage> images_;
    // Declared last and therefore destroyed first, before the members it was built from. It is
    // optional because it can only be filled once the constructor has prepared them.
    std::optional<pipeline::GpuNodeContext> context_;
};

class KernelDispatchTest : public ::testing::Test {
  protected:
    palomir::testing::OperatorRig rig;
};

TEST_F(KernelDispatchTest, ANodeWithoutInputsGetsAZeroInputOriginAndOnlyItsOutput) {
    DispatchContext context(rig, 0);
    const shared::TileGeometry geometry = tile_geometry(*context);
    EXPECT_EQ(geometry.x, 12u);
    EXPECT_EQ(geometry.y, 22u);
    EXPECT_EQ(geometry.width, 5u);
    EXPECT_EQ(geometry.height, 3u);
    // With no input to read an origin from, the fields must be zero.
    EXPECT_EQ(geometry.input_x, 0u);
    EXPECT_EQ(geometry.input_y, 0u);
    const KernelTextures textures = kernel_textures(*context, "k");
    // The output takes the index after the last input, which is 0 here.
    ASSERT_EQ(textures.count, 1u);
    EXPECT_EQ(textures.bindings[0].index, 0u);
    EXPECT_EQ(textures.bindings[0].texture, &(*context).output);
}

TEST_F(KernelDispatchTest, SevenInputsBindTexturesZeroToSixAndTheOutputAtSeven) {
    DispatchContext context(rig, 7);
    const shared::TileGeometry geometry = tile_geometry(*context);
    // TileGeometry has room for a single input origin, and it is that of input 0. The other
    // inputs' origins come from input_origins.
    EXPECT_EQ(geometry.input_x, 10u);
    EXPECT_EQ(geometry.input_y, 20u);
    const KernelTextures textures = kernel_textures(*context, "k");
    // Seven inputs and the output fill all eight places, the largest case kernel_textures accepts.
    ASSERT_EQ(textures.count, 8u);
    for (std::uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(textures.bindings[i].index, i);
        EXPECT_EQ(textures.bindings[i].texture, &context.texture_at(i));
    }
    EXPECT_EQ(textures.bindings[7].index, 7u);
    EXPECT_EQ(textures.bindings[7].texture, &(*context).output);
}

TEST_F(KernelDispatchTest, InputOriginsFillOneEntryPerInputAndLeaveTheRestAtZero) {
    DispatchContext context(rig, 3);
    const shared::InputOrigins origins = input_origins(*context);
    // Input i contributes 10 + i and 20 + 2i; the unused entries must be zero rather than left
    // undefined.
    const std::array<std::uint32_t, 8> x{10, 11, 12, 0, 0, 0, 0, 0};
    const std::array<std::uint32_t, 8> y{20, 22, 24, 0, 0, 0, 0, 0};
    EXPECT_EQ(origins.x, x);
    EXPECT_EQ(origins.y, y);
}

using KernelDispatchDeathTest = KernelDispatchTest;

TEST_F(KernelDispatchDeathTest, EightInputsAreMoreThanAKernelBinds) {
    // Eight inputs and the output would need nine textures. The condition is strict, 8 < 8 fails,
    // because one place is kept for the output.
    DispatchContext eight(rig, 8);
    EXPECT_DEATH((void)kernel_textures(*eight, "filters_gaussian"),
                 contract_report("context.inputs.size() < k_max_textures",
                                 "kernel 'filters_gaussian' binds at most 8 textures"));
    // input_origins has no output to make room for, so eight inputs are still valid here and the
    // last origin is 10 + 7 = 17.
    EXPECT_EQ(input_origins(*eight).x[7], 17u);
    // A ninth origin would be written past the end of the eight-entry array.
    DispatchContext nine(rig, 9);
    EXPECT_DEATH((void)input_origins(*nine),
                 contract_report("context.inputs.size() <= origins.x.size()",
                                 "the kernels read at most eight inputs"));
}

TEST_F(KernelDispatchTest, AKernelTheLibraryLacksFailsWithTheCachesError) {
    DispatchContext context(rig, 1);
    const Status status = dispatch_kernel(*context, "no_such_kernel");
    ASSERT_FALSE(status.ok());
    // Asks the cache directly for the same kernel without function constants. dispatch_kernel must
    // return that very error, not wrap it.
    Result<const gpu::ComputePipeline*> direct = rig.kernels().pipeline({"no_such_kernel", {}});
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(status.error(), direct.error());
    // The variant with explicit group counts has to report the failure too.
    EXPECT_FALSE(dispatch_kernel_groups(*context, "no_such_kernel", {1, 1, 1}, {1, 1, 1}).ok());
}

// A node whose kernel the library lacks.
class MissingKernelNode final : public pipeline::Node {
  public:
    std::string_view name() const override { return "test.missing"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    CachePolicy cache_policy() const override { return CachePolicy::none; }
    // Passes its input's descriptor on, so the graph accepts the node and the failure comes only
    // when it is encoded.
    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        return inputs[0];
    }
    PixelRegion input_region(std::size_t, const PixelRegion& output,
                             std::span<const ImageDescriptor>) const override {
        return output;
    }
    void hash(Hasher&) const override {}
    // Binds its geometry and dispatches the way a working node would, so the missing kernel is the
    // only thing that can go wrong. The status is returned for the renderer to pass on.
    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        const shared::TileGeometry geometry = tile_geometry(context);
        const gpu::BytesBinding bytes[] = {bytes_binding(0, geometry)};
        return dispatch_kernel(context, "test_missing", {}, bytes);
    }
    void run_cpu(pipeline::CpuNodeContext&) const override {}
};

TEST_F(KernelDispatchTest, ARenderEndsWithTheCachesErrorForAMissingKernel) {
    pipeline::Graph graph;
    const pipeline::NodeId source =
        rig.add_source(graph, palomir::testing::image_descriptor(40, 30));
    const pipeline::NodeId inputs[] = {source};
    const pipeline::NodeId missing = *graph.add(std::make_shared<MissingKernelNode>(), inputs);
    const Result<pipeline::CpuImage> rendered = rig.render(graph, missing, {0, 0, 40, 30}, 16);
    ASSERT_FALSE(rendered.ok());
    // The error has to come through the renderer unchanged and equal the one from a direct cache
    // lookup.
    EXPECT_EQ(rendered.error(), rig.kernels().pipeline({"test_missing", {}}).error());
}

TEST(KernelLibrary, TheProductLibraryHoldsEveryKernelTheOperatorsDispatch) {
    Result<gpu::Device> device = gpu::create_device();
    // ASSERT is needed because the device is dereferenced on the next line; the same holds for the
    // library.
    ASSERT_TRUE(device.ok()) << describe_error(device.error());
    Result<gpu::KernelLibrary> library = device->load_kernel_library(PALOMIR_KERNELS_PATH);
    ASSERT_TRUE(library.ok()) << describe_error(library.error());
    pipeline::KernelCache cache(*device, std::move(library).value());
    for (const char* kernel :
         {"color_matrix", "analysis_block_sum", "analysis_partial_reduce", "filters_gaussian"}) {
        // No function constants: the operators set none.
        const Result<const gpu::ComputePipeline*> made = cache.pipeline({kernel, {}});
        // EXPECT lets the loop continue, so one run names every listed kernel that fails.
        EXPECT_TRUE(made.ok()) << kernel << ": " << describe_error(made.error());
    }
}

TEST(InputError, NamesTheNodeAndKeepsTheProblemAsTheReason) {
    const std::string problem =
        "expected four-channel intermediate data without a colour filter "
        "array";
    const Error error = input_error("analysis.block_sum", problem);
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
    // The message puts the node's name in front of the problem, while the reason detail below
    // holds the problem alone.
    EXPECT_EQ(error.message(), "node 'analysis.block_sum' cannot process its input: " + problem);
    EXPECT_EQ(error.details().at("argument"), DetailValue(std::string("input")));
    EXPECT_EQ(error.details().at("reason"), DetailValue(problem));
}

TEST(ColorMatrices, FiniteFloatFormLuminanceAndHashing) {
    color::Matrix3 matrix{{0.1, 0.2, 0.3, 1.0 / 3.0, 0.5, 0.6, 0.7, 0.8, 0.9}};
    EXPECT_TRUE(all_finite(matrix));
    const FloatMatrix floats = to_float_matrix(matrix);
    // The double 1.0 / 3.0 must be rounded to the nearest float, which is the same value the float
    // division gives.
    EXPECT_EQ(floats[3], 1.0f / 3.0f);
    EXPECT_EQ(floats[8], 0.9f);
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        color::Matrix3 broken = matrix;
        // One bad element among nine is enough to make the matrix count as not finite.
        broken.elements[4] = bad;
        EXPECT_FALSE(all_finite(broken));
    }

    // Luminance is the Y row of the RGB to XYZ matrix. The three weights sum to 1, so white has
    // luminance 1.
    const std::array<float, 3> luminance = luminance_row(color::rec2020_to_xyz());
    EXPECT_NEAR(luminance[0], 0.2627f, 1e-4f);
    EXPECT_NEAR(luminance[1], 0.678f, 1e-4f);
    EXPECT_NEAR(luminance[2], 0.0593f, 1e-4f);

    // Hashes the same matrix three ways, as doubles, as floats and element by element. Equal
    // results show that the double form is reduced to float before hashing.
    Hasher of_matrix;
    hash_matrix(of_matrix, matrix);
    Hasher of_floats;
    hash_matrix(of_floats, floats);
    Hasher by_hand;
    for (const float value : floats) by_hand.add_float(value);
    EXPECT_EQ(of_matrix.finish(), of_floats.finish());
    EXPECT_EQ(of_matrix.finish(), by_hand.finish());
    // A change below float precision does not change the hash; one above does.
    color::Matrix3 nearby = matrix;
    // Floats near 0.1 are about 7e-9 apart, so adding 1e-12 rounds to the same float. The later
    // step of 1e-3 does not.
    nearby.elements[0] += 1e-12;
    Hasher of_nearby;
    hash_matrix(of_nearby, nearby);
    EXPECT_EQ(of_nearby.finish(), of_matrix.finish());
    nearby.elements[0] += 1e-3;
    Hasher of_changed;
    hash_matrix(of_changed, nearby);
    EXPECT_NE(of_changed.finish(), of_matrix.finish());
}

using palomir::testing::MatrixNode;

TEST(ColorMatrixKernel, AppliesTheMatrixToColourAndCopiesAlpha) {
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(2, 1);
    const pipeline::NodeId source =
        rig.add_values(graph, descriptor, {1.0f, 2.0f, 4.0f, 0.25f, -1.0f, 0.5f, 0.0f, 7.0f});
    // All values are exact in binary, so the result can be compared for equality. The first pixel
    // (1, 2, 4) gives 1 + 1 + 1 = 3, then 2, then 2 - 4 = -2.
    const color::Matrix3 matrix{{1, 0.5, 0.25, 0, 1, 0, 2, 0, -1}};
    const pipeline::NodeId inputs[] = {source};
    const pipeline::NodeId node = *graph.add(std::make_shared<MatrixNode>(matrix), inputs);
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 2, 1}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    // The alphas 0.25 and 7 come through unchanged; 7 also shows that alpha is not limited to 1.
    const std::vector<float> expected{3.0f, 2.0f, -2.0f, 0.25f, -0.75f, 0.5f, -2.0f, 7.0f};
    EXPECT_EQ(image->values, expected);
}

TEST(ColorMatrixKernel, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    const pipeline::NodeId source =
        rig.add_source(graph, palomir::testing::image_descriptor(67, 45));
    // Small negative and off-diagonal terms make every output channel depend on all three inputs,
    // so swapped rows or columns would show.
    const color::Matrix3 matrix{{0.9, 0.11, -0.013, 0.05, 1.07, -0.12, 0.001, -0.2, 1.3}};
    const pipeline::NodeId first[] = {source};
    const pipeline::NodeId a = *graph.add(std::make_shared<MatrixNode>(matrix), first);
    const pipeline::NodeId second[] = {a};
    // The second node reads a computed image instead of a source and has the checkpoint policy, so
    // the comparison also covers a chain of two nodes.
    const pipeline::NodeId b = *graph.add(
        std::make_shared<MatrixNode>(color::Matrix3::identity(), CachePolicy::checkpoint), second);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, a));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, b));
}

}  // namespace
}  // namespace palomir::operators::detail
