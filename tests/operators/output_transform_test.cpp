/*
 * Checks the step that turns linear Rec.2020 RGBA pixels into an output's primaries and transfer
 * curve. The early tests look at the derived numbers alone: the matrix, the per-channel limits and
 * the compression built from them. The later ones build a node from those numbers and render it
 * through the operator rig, mostly by way of `transformed`. Rendered values are held against
 * hand-worked pixels, closed formulas, Little CMS and the node's own CPU twin. The death tests at
 * the end pin the contracts on the node's data and on the transfer numbers.
 */
#include "palomir/operators/output_transform.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/output_transfer.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::OutputColor;
using pipeline::OutputPrimaries;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;
using pipeline::TransferFunction;

constexpr float k_float_nan = std::numeric_limits<float>::quiet_NaN();

// The values of `pixels` (RGBA, row-major) through a node of `data`, rendered
// by the executor as one row of `encoding` input.
std::vector<float> transformed(const OutputTransformData& data, std::vector<float> pixels,
                               PixelEncoding encoding = PixelEncoding::scene_linear) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // Four floats make a pixel, so the size of `pixels` has to be a multiple of four: 20 values
    // give a row of 5. It is read here because the vector is moved away just below.
    const auto width = static_cast<std::uint32_t>(pixels.size() / 4);
    const NodeId source = rig.add_values(
        graph, palomir::testing::image_descriptor(width, 1, PixelLayout::four_channel, encoding),
        std::move(pixels));
    const NodeId inputs[] = {source};
    const NodeId node = *graph.add(std::make_shared<OutputTransformNode>(data), inputs);
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, width, 1}, 16);
    // An EXPECT, since a gtest ASSERT returns without a value and cannot stand in a function that
    // returns a vector. A failed render is recorded here and gives the caller an empty vector. The
    // error is described only when the check fails.
    EXPECT_TRUE(image.ok()) << describe_error(image.error());
    return image.ok() ? image->values : std::vector<float>{};
}

TEST(OutputTransformData, Rec2020KeepsTheExactIdentity) {
    const OutputTransformData data =
        output_transform_data({OutputPrimaries::rec2020, TransferFunction::srgb}, 1.0);
    // Compared exactly, not within a tolerance: with Rec.2020 as the target no rounding may creep
    // into the pixels, which the tests comparing whole pixels with EXPECT_EQ rely on.
    EXPECT_EQ(data.rec2020_to_target, color::Matrix3::identity());
    EXPECT_EQ(data.limits, (std::array<double, 3>{1.0, 1.0, 1.0}));
    for (const double limit : data.limits) EXPECT_EQ(channel_compression(limit).enabled, 0u);

    // Another value names the Rec.2020 primaries too, but goes through the
    // conversion: the identity only up to rounding.
    EXPECT_EQ(output_primaries(static_cast<OutputPrimaries>(7)), color::k_rec2020_primaries);
    const OutputTransformData other =
        output_transform_data({static_cast<OutputPrimaries>(7), TransferFunction::linear}, 1.0);
    for (std::size_t i = 0; i < 9; ++i) {
        // The nine elements run through a 3x3 matrix, so the indices 0, 4 and 8, the multiples of
        // four, are the diagonal.
        EXPECT_NEAR(other.rec2020_to_target.elements[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12) << i;
    }
}

TEST(OutputTransformData, NarrowerPrimariesCompressTheirChannels) {
    const OutputPrimaries narrower[] = {OutputPrimaries::display_p3, OutputPrimaries::srgb,
                                        OutputPrimaries::adobe_rgb};
    for (const OutputPrimaries primaries : narrower) {
        const OutputTransformData data =
            output_transform_data({primaries, TransferFunction::linear}, 2.0);
        EXPECT_EQ(data.peak, 2.0);
        // The matrix keeps white.
        const color::Vector3 white = data.rec2020_to_target * color::Vector3{{1.0, 1.0, 1.0}};
        // White going to (1, 1, 1) means that each row of the matrix sums to one, so greys stay
        // grey in every narrower space.
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(white[c], 1.0, 1e-12);
            // A limit above 1 belongs to a channel that can fall below zero in the target, which
            // is what switches its compression on.
            EXPECT_GT(data.limits[c], 1.0) << static_cast<int>(primaries) << " " << c;
        }
    }
}

// The limit is how far a channel can lie below the largest one, as a fraction of the largest: 0 is
// equal to it, 1 is a channel at zero, and more than 1 is negative. The curve has to bring the
// limit down to exactly 1, so that the furthest colour lands on the gamut's edge.
TEST(OutputTransformData, TheCompressionTakesTheLimitToOne) {
    const kernels::shared::ChannelCompression off = channel_compression(1.0);
    EXPECT_EQ(off.enabled, 0u);
    // At a limit of 1 the curve would have to leave 1 where it is, which no finite scale does. The
    // compression is off instead and the scale holds a plain 1. The values are fixed even when
    // off, because the node's hash takes them in.
    EXPECT_EQ(off.scale, 1.0f);
    EXPECT_EQ(off.threshold, 0.9f);
    EXPECT_EQ(off.power, 1.2f);
    for (const double limit : {1.05, 1.3, 2.0}) {
        const kernels::shared::ChannelCompression k = channel_compression(limit);
        ASSERT_EQ(k.enabled, 1u);
        const double t = 0.9;
        const double p = 1.2;
        const double over = limit - t;
        // For a limit of 1.3, `over` is 0.4 and has to shrink to 0.1, a quarter. So 1 + (0.4 /
        // scale)^1.2 must equal 4^1.2, about 5.278, which gives a scale of about 0.119.
        const double compressed = t + over / std::pow(1.0 + std::pow(over / k.scale, p), 1.0 / p);
        EXPECT_NEAR(compressed, 1.0, 1e-6) << limit;
    }
}

// The numbers stand for the curves on the kernel's side, so a changed number here has to go with
// the same change there.
TEST(OutputTransfer, EveryCurveHasItsNumber) {
    EXPECT_EQ(detail::output_transfer_constant(TransferFunction::linear), 0u);
    EXPECT_EQ(detail::output_transfer_constant(TransferFunction::srgb), 1u);
    EXPECT_EQ(detail::output_transfer_constant(TransferFunction::adobe_rgb), 2u);
}

TEST(OutputTransformNode, DescribesItsOutputAndHashesItsData) {
    const OutputColor color{OutputPrimaries::srgb, TransferFunction::srgb};
    const OutputTransformNode node(output_transform_data(color, 1.0));
    EXPECT_EQ(node.name(), "output_transform");
    EXPECT_EQ(node.version(), 2u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);

    for (const PixelEncoding encoding :
         {PixelEncoding::scene_linear, PixelEncoding::display_linear}) {
        ImageDescriptor input =
            palomir::testing::image_descriptor(30, 20, PixelLayout::four_channel, encoding);
        // A white other than 1 on the input, so that the check below shows the output's white
        // being set to 1 and not carried over.
        input.white = 8.0f;
        const Result<ImageDescriptor> output = node.output_descriptor({&input, 1});
        ASSERT_TRUE(output.ok());
        EXPECT_EQ(output->size, input.size);
        EXPECT_EQ(output->encoding, PixelEncoding::output);
        EXPECT_EQ(output->white, 1.0f);
        EXPECT_EQ(output->output_color, color);
        // An output pixel depends on the input pixel at the same place alone, so the region asked
        // for is the region given, with no margin.
        EXPECT_EQ(node.input_region(0, {3, 4, 5, 6}, {&input, 1}),
                  (pipeline::PixelRegion{3, 4, 5, 6}));
    }

    const OutputTransformData& data = node.data();
    // Rebuilds the node's hash value by value. Order and types count: a field added to the node's
    // data needs a place both in `hash` and here. The limits enter as the compression derived from
    // them, not as the raw doubles.
    Hasher expected;
    expected.add_uint32(2).add_uint32(1).add_double(1.0);
    detail::hash_matrix(expected, data.rec2020_to_target);
    for (const double limit : data.limits) {
        const kernels::shared::ChannelCompression k = channel_compression(limit);
        expected.add_uint32(k.enabled).add_float(k.threshold).add_float(k.scale).add_float(k.power);
    }
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());

    // Only the peak differs from the first node. Were it left out of the hash, two nodes with
    // different results would share one.
    Hasher brighter;
    OutputTransformNode(output_transform_data(color, 4.0)).hash(brighter);
    EXPECT_NE(brighter.finish(), expected.finish());
}

TEST(OutputTransformNode, RefusesAnythingButLinearRec2020) {
    const OutputTransformNode node(output_transform_data({}, 1.0));
    // Each descriptor breaks one condition: the first has the right encoding but a single channel,
    // the other two have four channels but a wrong encoding. All three get the same message.
    const ImageDescriptor refused[] = {
        palomir::testing::image_descriptor(8, 8, PixelLayout::single_channel,
                                           PixelEncoding::scene_linear),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::camera_rgb),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel, PixelEncoding::output),
    };
    for (const ImageDescriptor& input : refused) {
        const Result<ImageDescriptor> output = node.output_descriptor({&input, 1});
        ASSERT_FALSE(output.ok());
        EXPECT_EQ(output.error(),
                  detail::input_error(
                      "output_transform",
                      "expected four-channel linear Rec.2020, display- or scene-referred"));
    }
}

TEST(OutputTransformNode, Rec2020ZeroesNegativeChannelsAndBlacksOutTheUnusable) {
    // The default colour is linear Rec.2020: the matrix is the identity, the compression is off
    // and the curve does nothing. What changes in these pixels therefore comes from the handling
    // of negative and unusable values.
    const OutputTransformData data = output_transform_data({}, 1.0);
    const std::vector<float> values =
        transformed(data, {0.5f,  -0.1f,       0.25f, 0.7f,      // a negative channel becomes 0
                           0.2f,  0.4f,        0.05f, 1.0f,      // inside: unchanged
                           0.0f,  0.0f,        0.0f,  0.5f,      // black
                           -1.0f, -0.5f,       -2.0f, 0.25f,     // nothing positive
                           0.3f,  k_float_nan, 0.1f,  0.125f});  // NaN
    // Alpha comes through in each pixel, blacked out or not. In the last one the NaN in green
    // takes red and blue to zero with it, while 0.125 stays. The vectors compare with ==, so a NaN
    // left in the output would fail and a negative zero would pass as zero.
    const std::vector<float> expected{0.5f, 0.0f,  0.25f, 0.7f, 0.2f, 0.4f,  0.05f,
                                      1.0f, 0.0f,  0.0f,  0.0f, 0.5f, 0.0f,  0.0f,
                                      0.0f, 0.25f, 0.0f,  0.0f, 0.0f, 0.125f};
    EXPECT_EQ(values, expected);
}

TEST(OutputTransformNode, SaturatedGreenIsCompressedIntoSrgb) {
    const OutputTransformData data =
        output_transform_data({OutputPrimaries::srgb, TransferFunction::linear}, 1.0);
    // The same colour through the matrix alone, about (-0.588, 1.133, -0.101). The two asserts
    // make sure that it really lies outside sRGB, as otherwise the compression would have nothing
    // to do.
    const color::Vector3 target = data.rec2020_to_target * color::Vector3{{0.0, 1.0, 0.0}};
    ASSERT_LT(target[0], 0.0);
    ASSERT_LT(target[2], 0.0);
    const std::vector<float> values = transformed(data, {0.0f, 1.0f, 0.0f, 1.0f});
    ASSERT_EQ(values.size(), 4u);
    // Green is the largest channel, the one the others are measured from, so the compression
    // leaves it alone. It also stays above 1, since scene-referred input is not limited to the
    // peak.
    EXPECT_NEAR(values[1], target[1], 1e-6);
    for (const std::size_t c : {0u, 2u}) {
        // Strictly above zero: red and blue are drawn inside the gamut, where plain clipping would
        // leave them at exactly 0.
        EXPECT_GT(values[c], 0.0f) << c;
        EXPECT_LT(values[c], values[1]) << c;
    }
    EXPECT_EQ(values[3], 1.0f);
}

TEST(OutputTransformNode, LimitsOnlyDisplayReferredInputToThePeak) {
    const OutputTransformData data = output_transform_data({}, 1.0);
    // The largest channel is twice the peak of 1, so the display-referred pixel is halved as a
    // whole to (1, 0.5, 0.25). Limiting each channel by itself would give (1, 1, 0.5) and shift
    // the hue. Under a peak of 4 nothing needs scaling.
    const std::vector<float> pixel{2.0f, 1.0f, 0.5f, 1.0f};
    EXPECT_EQ(transformed(data, pixel, PixelEncoding::display_linear),
              (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(transformed(data, pixel, PixelEncoding::scene_linear), pixel);
    const OutputTransformData bright = output_transform_data({}, 4.0);
    EXPECT_EQ(transformed(bright, pixel, PixelEncoding::display_linear), pixel);
}

TEST(OutputTransformNode, TransferCurvesAtTheirEdges) {
    // Rec.2020 as the target keeps the matrix and the compression out of the way, so the values
    // show the curve alone.
    const std::vector<float> srgb =
        transformed(output_transform_data({OutputPrimaries::rec2020, TransferFunction::srgb}, 1.0),
                    {0.0031308f, 0.0031308f, 0.0031308f, 1.0f, 1.0f, 0.5f, 0.25f, 1.0f});
    // 0.0031308 is the last value on the straight part of the curve, hence the exact product. Just
    // above it the power takes over, and the checks that follow need a tolerance: 0.5 gives about
    // 0.7354 and 0.25 about 0.5371.
    EXPECT_EQ(srgb[0], 12.92f * 0.0031308f);
    EXPECT_NEAR(srgb[4], 1.0f, 1e-6f);
    EXPECT_NEAR(srgb[5], 1.055 * std::pow(0.5, 1.0 / 2.4) - 0.055, 2e-6);
    EXPECT_NEAR(srgb[6], 1.055 * std::pow(0.25, 1.0 / 2.4) - 0.055, 2e-6);

    const std::vector<float> adobe = transformed(
        output_transform_data({OutputPrimaries::rec2020, TransferFunction::adobe_rgb}, 1.0),
        {1.0f, 0.5f, 0.0f, 1.0f});
    EXPECT_EQ(adobe[0], 1.0f);
    // A pure power with no straight part: 0.5 gives about 0.730, while 0 and 1 are fixed points
    // and compared exactly.
    EXPECT_NEAR(adobe[1], std::pow(0.5, 256.0 / 563.0), 2e-6);
    EXPECT_EQ(adobe[2], 0.0f);
}

// Little CMS's transform of colours inside every output gamut, from a linear
// Rec.2020 profile into a profile of the output primaries and curve.
class LittleCms {
  public:
    LittleCms(const color::Primaries& primaries, TransferFunction transfer) {
        // The D65 white in xyY. Both profiles share it, so the relative colorimetric intent has no
        // white to move and only the primaries and the curve differ.
        const cmsCIExyY white{0.3127, 0.329, 1.0};
        cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
        cmsToneCurve* curve = nullptr;
        switch (transfer) {
            case TransferFunction::srgb: {
                // Type 4 takes the gamma, a, b, c and d: (a x + b)^gamma from d upwards and c x
                // below. A profile's curve runs from encoded to linear, so this is the decoding
                // side of sRGB, with its break at 0.04045, and the transform applies the inverse.
                const double p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
                curve = cmsBuildParametricToneCurve(nullptr, 4, p);
                break;
            }
            case TransferFunction::adobe_rgb:
                curve = cmsBuildGamma(nullptr, 563.0 / 256.0);
                break;
            default:
                curve = cmsBuildGamma(nullptr, 1.0);
        }
        cmsToneCurve* in_curves[3] = {linear, linear, linear};
        cmsToneCurve* out_curves[3] = {curve, curve, curve};
        const auto triple = [](const color::Primaries& p) {
            return cmsCIExyYTRIPLE{
                {p.red.x, p.red.y, 1.0}, {p.green.x, p.green.y, 1.0}, {p.blue.x, p.blue.y, 1.0}};
        };
        const cmsCIExyYTRIPLE rec2020 = triple(color::k_rec2020_primaries);
        const cmsCIExyYTRIPLE target = triple(primaries);
        cmsHPROFILE from = cmsCreateRGBProfile(&white, &rec2020, in_curves);
        cmsHPROFILE to = cmsCreateRGBProfile(&white, &target, out_curves);
        // Without the optimisation Little CMS keeps the curves and matrices as separate steps and
        // does not replace them with an approximation, which a reference must not contain.
        transform_ =
            cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        // The finished transform no longer needs the profiles, and the profiles hold their own
        // copies of the curves. Each curve is freed once, although its pointer stands three times
        // in the array.
        cmsCloseProfile(from);
        cmsCloseProfile(to);
        cmsFreeToneCurve(linear);
        cmsFreeToneCurve(curve);
    }
    ~LittleCms() { cmsDeleteTransform(transform_); }
    // The object owns the transform's handle, and a copy would delete it a second time.
    LittleCms(const LittleCms&) = delete;
    LittleCms& operator=(const LittleCms&) = delete;

    std::array<double, 3> operator()(const std::array<double, 3>& rgb) const {
        std::array<double, 3> out{};
        cmsDoTransform(transform_, rgb.data(), out.data(), 1);
        return out;
    }

  private:
    cmsHTRANSFORM transform_ = nullptr;
};

// With levels from 0.15 to 1 a channel lies at most 0.85 of the largest below it, short of the
// threshold of 0.9. A lower level, such as 0.05, would be compressed, and Little CMS knows nothing
// of that compression.
TEST(OutputTransformNode, MatchesLittleCmsOnAColourTable) {
    // Output colours no channel of which lies far below the largest, so none
    // is compressed; carried back to Rec.2020 exactly.
    const double levels[] = {0.15, 0.4, 0.7, 1.0};
    const OutputPrimaries spaces[] = {OutputPrimaries::rec2020, OutputPrimaries::display_p3,
                                      OutputPrimaries::srgb, OutputPrimaries::adobe_rgb};
    const TransferFunction curves[] = {TransferFunction::linear, TransferFunction::srgb,
                                       TransferFunction::adobe_rgb};
    for (const OutputPrimaries space : spaces) {
        for (const TransferFunction curve : curves) {
            const OutputTransformData data = output_transform_data({space, curve}, 1.0);
            // Starting from output colours and going back to Rec.2020 guarantees that each of the
            // 64 colours lies inside the target gamut.
            const color::Matrix3 back = *color::inverse(data.rec2020_to_target);
            const LittleCms reference(output_primaries(space), curve);
            std::vector<float> pixels;
            std::vector<std::array<double, 3>> expected;
            for (const double r : levels) {
                for (const double g : levels) {
                    for (const double b : levels) {
                        const color::Vector3 rec2020 = back * color::Vector3{{r, g, b}};
                        pixels.insert(pixels.end(), {static_cast<float>(rec2020[0]),
                                                     static_cast<float>(rec2020[1]),
                                                     static_cast<float>(rec2020[2]), 1.0f});
                        // The reference gets the colour in double precision while the node gets it
                        // rounded to float, one of the differences the tolerance below has to
                        // cover.
                        expected.push_back(reference(rec2020.values));
                    }
                }
            }
            const std::vector<float> values = transformed(data, pixels);
            ASSERT_EQ(values.size(), pixels.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                for (std::size_t c = 0; c < 3; ++c) {
                    // The rendered values are RGBA and the reference's are RGB, so pixel `i`
                    // starts at 4 * i and its alpha is not compared.
                    EXPECT_NEAR(values[4 * i + c], expected[i][c], 5e-4)
                        << "space " << static_cast<int>(space) << " curve "
                        << static_cast<int>(curve) << " colour " << i << " channel " << c;
                }
            }
        }
    }
}

TEST(OutputTransformNode, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    const OutputColor colors[] = {{OutputPrimaries::rec2020, TransferFunction::linear},
                                  {OutputPrimaries::srgb, TransferFunction::srgb},
                                  {OutputPrimaries::adobe_rgb, TransferFunction::adobe_rgb}};
    for (const OutputColor color : colors) {
        // Both encodings, because limiting to the peak happens for display-referred input only.
        for (const PixelEncoding encoding :
             {PixelEncoding::scene_linear, PixelEncoding::display_linear}) {
            Graph graph;
            const NodeId source = rig.add_source(
                graph,
                palomir::testing::image_descriptor(67, 45, PixelLayout::four_channel, encoding), 5);
            const NodeId inputs[] = {source};
            const NodeId node = *graph.add(
                std::make_shared<OutputTransformNode>(output_transform_data(color, 1.0)), inputs);
            EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node))
                << static_cast<int>(color.primaries) << " " << static_cast<int>(encoding);
        }
    }
}

using OutputTransformDeathTest = ::testing::Test;

// The two cases each break one half of the condition: 0.5 is finite but below 1, and the NaN sits
// in a limit while the peak is fine. Google Test runs suites whose names end in DeathTest before
// the others, which is why the plain fixture has an alias.
TEST_F(OutputTransformDeathTest, TheDataAreFiniteWithAPeakOfAtLeastOne) {
    const std::string report = palomir::testing::contract_report(
        "finite && data_.peak >= 1.0",
        "the output transform data is finite and its peak at least 1");
    OutputTransformData low = output_transform_data({}, 1.0);
    low.peak = 0.5;
    EXPECT_DEATH(OutputTransformNode{low}, report);
    OutputTransformData nan_limit = output_transform_data({}, 1.0);
    nan_limit.limits[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DEATH(OutputTransformNode{nan_limit}, report);
}

TEST_F(OutputTransformDeathTest, EveryTransferHasAKernelNumber) {
    // 9 names no curve, so the call has to end in the contract and not return some number to the
    // kernel.
    EXPECT_DEATH(detail::output_transfer_constant(static_cast<TransferFunction>(9)),
                 palomir::testing::contract_report(
                     "false", "every TransferFunction value has a kernel number"));
}

}  // namespace
}  // namespace palomir::operators
