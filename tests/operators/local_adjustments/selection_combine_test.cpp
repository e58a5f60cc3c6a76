/*
 * Builds small graphs of mask and blend nodes in an OperatorRig, renders them and compares the
 * pixels with hand-worked numbers, with a chain of simpler nodes, or with the reference through
 * matches_reference. Refused inputs need no rendering: output_descriptor is called with a list of
 * descriptors and its error is compared whole. The stack tests rest on one rule, that the weights
 * come from the lightness of the untouched picture while the colour steps build on the running
 * result. Constructor preconditions end the process, so they sit in death tests at the end.
 */
#include "palomir/operators/selection_combine.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "same_bits.hpp"

namespace palomir::operators {
namespace {

using pipeline::ImageDescriptor;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// A descriptor of the kind the nodes take as a weight: one channel, encoded as data. The refusal
// tests also pass it where a picture belongs, with a matching size, so that the kind of input is
// what is wrong.
ImageDescriptor weight_descriptor(std::uint32_t width, std::uint32_t height) {
    return palomir::testing::image_descriptor(width, height, PixelLayout::single_channel,
                                              PixelEncoding::data);
}

TEST(CombineData, RefusesAnAmountOutsideZeroToOne) {
    // Values just past either end, and not a number. The last matters because it fails both amount
    // < 0 and amount > 1, so a range check written with those comparisons alone would let it
    // through.
    for (const double amount : {-0.01, 1.01, std::numeric_limits<double>::quiet_NaN()}) {
        const Result<CombineData> data = combine_data(k_combine_union, false, amount);
        ASSERT_FALSE(data.ok());
        EXPECT_EQ(data.error(), invalid_argument("amount", "the amount is not from 0 to 1",
                                                 "the selection cannot be evaluated"));
    }
    // A valid call keeps its three arguments as given. 0.25 has an exact binary form, so plain
    // equality holds.
    const Result<CombineData> data = combine_data(k_combine_subtract, true, 0.25);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->combination, k_combine_subtract);
    EXPECT_TRUE(data->invert);
    EXPECT_EQ(data->amount, 0.25);
}

// Joins two rows of weights through a real render and returns the row that comes out. Both vectors
// need the same length, since the width of a describes both sources. The results of combine_data,
// add and render are dereferenced unchecked, so arguments must be valid.
std::vector<float> join(std::uint8_t combination, bool invert, double amount, std::vector<float> a,
                        std::vector<float> b) {
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    // Taken before a is moved into the first source; read afterwards, the size could be that of an
    // emptied vector.
    const auto width = static_cast<std::uint32_t>(a.size());
    const pipeline::NodeId inputs[] = {
        rig.add_values(graph, weight_descriptor(width, 1), std::move(a)),
        rig.add_values(graph, weight_descriptor(width, 1), std::move(b))};
    const pipeline::NodeId node = *graph.add(
        std::make_shared<SelectionCombineNode>(*combine_data(combination, invert, amount)), inputs);
    return rig.render(graph, node, {0, 0, width, 1}, 16)->values;
}

// A union gives A + B - A B, a subtraction A (1 - B). The all-zero and all-one rows for B test the
// ends of both formulas, where the result is A itself, one, or zero.
TEST(SelectionCombineNode, AddsAndSubtractsWeights) {
    const std::vector<float> a{0.0f, 0.3f, 1.0f, 0.5f};
    // Joining with nothing must hand A back exactly, hence equality on the whole vector and no
    // tolerance.
    EXPECT_EQ(join(k_combine_union, false, 1.0, a, {0, 0, 0, 0}), a);
    // Full weight everywhere in B covers whatever A holds. The comparison allows a few units in
    // the last place, as the arithmetic on a value like 0.3 may round.
    for (const float v : join(k_combine_union, false, 1.0, a, {1, 1, 1, 1}))
        EXPECT_FLOAT_EQ(v, 1.0f);
    // Worked through: 0.3 with 0.5 gives 0.3 + 0.5 - 0.15 = 0.65, and 0.5 with 0.5 gives 0.75. A
    // plain sum would give 0.8 and 1.0.
    EXPECT_EQ(join(k_combine_union, false, 1.0, a, {0.5f, 0.5f, 0.5f, 0.5f}),
              (std::vector<float>{0.5f, 0.65f, 1.0f, 0.75f}));
    EXPECT_EQ(join(k_combine_subtract, false, 1.0, a, {1, 1, 1, 1}),
              (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(join(k_combine_subtract, false, 1.0, a, {0, 0, 0, 0}), a);
    // A with B subtracted, inverted, at amount 0.5: (1 - A (1 - B)) / 2.
    const std::vector<float> inverted =
        join(k_combine_subtract, true, 0.5, a, {0.5f, 0.5f, 0.5f, 0.5f});
    // The inversion comes before the amount. For A = 0.3 the subtraction leaves 0.15, inverted
    // 0.85, and at amount 0.5 the result is 0.425; scaling first and inverting after would give
    // 0.925.
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_FLOAT_EQ(inverted[i], (1.0f - a[i] * 0.5f) * 0.5f) << i;
    }
}

// Uses a subtraction with inversion and a partial amount, so all three settings take part in the
// comparison with the reference. The refusals then need just a node outside a graph, as they
// depend on descriptors alone.
TEST(SelectionCombineNode, MatchesItsTwinAndRefusesOtherInputs) {
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    const pipeline::NodeId inputs[] = {rig.add_source(graph, weight_descriptor(67, 45), 2),
                                       rig.add_source(graph, weight_descriptor(67, 45), 3)};
    const pipeline::NodeId node = *graph.add(
        std::make_shared<SelectionCombineNode>(*combine_data(k_combine_subtract, true, 0.7)),
        inputs);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node));

    const SelectionCombineNode join(*combine_data(k_combine_union, false, 1));
    // The second input is a proper weight of the same size, so the four-channel first input is the
    // sole reason to refuse.
    const ImageDescriptor picture[] = {palomir::testing::image_descriptor(4, 4),
                                       weight_descriptor(4, 4)};
    EXPECT_EQ(join.output_descriptor(picture).error(),
              detail::input_error("selection.combine", "expected the weights of selections"));
    // Both are weights, one a row taller: the join works on matching pixels and does not stretch
    // either side.
    const ImageDescriptor sizes[] = {weight_descriptor(4, 4), weight_descriptor(4, 5)};
    EXPECT_EQ(join.output_descriptor(sizes).error(),
              detail::input_error("selection.combine", "the weights differ in size"));
}

// Three pixels with weights 0, 1 and 0.25 show the two ends and a mix; a larger image is then
// compared with the reference. Inputs go in the order picture, adjusted image, weight.
TEST(LocalBlendNode, MixesTheAdjustedImageByTheWeight) {
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    const std::vector<float> a{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1, 2, 3, 0.9f};
    const std::vector<float> b{0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 4, 5, 6, 0.1f};
    // The adjusted image gets a peak of its own, 4, to match which the blend must raise the peak
    // it declares for its output.
    ImageDescriptor bright = palomir::testing::image_descriptor(3, 1);
    bright.white = 4.0f;
    const pipeline::NodeId inputs[] = {
        rig.add_values(graph, palomir::testing::image_descriptor(3, 1), a),
        rig.add_values(graph, bright, b),
        rig.add_values(graph, weight_descriptor(3, 1), {0.0f, 1.0f, 0.25f})};
    const pipeline::NodeId node = *graph.add(std::make_shared<LocalBlendNode>(), inputs);
    EXPECT_EQ(graph.descriptor(node).white, 4.0f);
    const pipeline::CpuImage out = *rig.render(graph, node, {0, 0, 3, 1}, 16);
    // At weight 0 and 1 the result must equal one input exactly, without rounding left over from
    // the mix. At 0.25 the last pixel's first channel is 1 + 0.25 * (4 - 1) = 1.75.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out.value(0, 0, c), a[c]);
        EXPECT_EQ(out.value(1, 0, c), b[4 + c]);
        EXPECT_FLOAT_EQ(out.value(2, 0, c), a[8 + c] + 0.25f * (b[8 + c] - a[8 + c]));
    }
    // Alpha is not mixed: it stays the picture's at any of the three weights. The middle pixel, at
    // full weight, keeps 0.8 although the adjusted image holds 0.2 there.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(out.value(x, 0, 3), a[4 * x + 3]);

    pipeline::Graph big;
    const pipeline::NodeId sources[] = {
        rig.add_source(big, palomir::testing::image_descriptor(67, 45), 1),
        rig.add_source(big, palomir::testing::image_descriptor(67, 45), 2),
        rig.add_source(big, weight_descriptor(67, 45), 3)};
    EXPECT_TRUE(palomir::testing::matches_reference(
        rig, big, *big.add(std::make_shared<LocalBlendNode>(), sources)));
}

TEST(LocalBlendNode, RefusesInputsItCannotTake) {
    const LocalBlendNode blend;
    const ImageDescriptor image = palomir::testing::image_descriptor(4, 4);
    const ImageDescriptor weight = weight_descriptor(4, 4);
    // Each row spoils one input and leaves the others fitting, so the message can be tied to that
    // input. The fields follow the node's input order: picture, adjusted image, weight.
    const struct {
        ImageDescriptor a, b, w;
        const char* problem;
    } cases[] = {
        {weight, image, weight, "expected four-channel linear Rec.2020 images"},
        {image,
         palomir::testing::image_descriptor(4, 4, PixelLayout::four_channel, PixelEncoding::data),
         weight, "expected four-channel linear Rec.2020 images"},
        {image, image, image, "expected the weight of a selection"},
        {image, palomir::testing::image_descriptor(4, 3), weight,
         "the images and the weight differ in size"},
        {image, image, weight_descriptor(5, 4), "the images and the weight differ in size"},
    };
    for (const auto& c : cases) {
        const ImageDescriptor inputs[] = {c.a, c.b, c.w};
        EXPECT_EQ(blend.output_descriptor(inputs).error(),
                  detail::input_error("local_blend", c.problem));
    }
}

// The colour blend against the blend of the same picture through the
// chromatic adaptation and the exposure nodes: the same bits, the same peak.
TEST(LocalColorBlendNode, GivesTheBlendOfItsStepsNodes) {
    const ChromaticAdaptationData warm =
        *chromatic_adaptation_data(color::Chromaticity{0.3457, 0.3585});
    const ExposureData brighter = *exposure_data(0.8);
    // Either step alone, then both together, since an absent step must be skipped and not replaced
    // by something that alters bits.
    const LocalColorSteps cases[] = {
        {warm, std::nullopt}, {std::nullopt, brighter}, {warm, brighter}};
    for (const LocalColorSteps& steps : cases) {
        palomir::testing::OperatorRig rig;
        pipeline::Graph graph;
        ImageDescriptor lit = palomir::testing::image_descriptor(67, 45);
        lit.white = 2.0f;
        const pipeline::NodeId picture = rig.add_source(graph, lit, 7);
        const pipeline::NodeId weight = rig.add_source(graph, weight_descriptor(67, 45), 8);
        // Starts as the picture and moves on with each step that is present, so a single step
        // reads the picture directly. Adaptation comes before exposure; the blend has to work in
        // that order too, as another order could round differently and lose the equal bits.
        pipeline::NodeId adjusted = picture;
        if (steps.adaptation) {
            const pipeline::NodeId in[] = {adjusted};
            adjusted = *graph.add(std::make_shared<ChromaticAdaptationNode>(*steps.adaptation), in);
        }
        if (steps.exposure) {
            const pipeline::NodeId in[] = {adjusted};
            adjusted = *graph.add(std::make_shared<ExposureNode>(*steps.exposure), in);
        }
        // The separate blend reads the finished adjusted image as an input, while the combined
        // node gets just the picture and the weight and makes the adjusted pixels itself.
        const pipeline::NodeId three[] = {picture, adjusted, weight};
        const pipeline::NodeId apart = *graph.add(std::make_shared<LocalBlendNode>(), three);
        const pipeline::NodeId two[] = {picture, weight};
        const pipeline::NodeId inside =
            *graph.add(std::make_shared<LocalColorBlendNode>(steps), two);
        EXPECT_EQ(graph.node(inside).name(), "local_blend");
        EXPECT_EQ(graph.descriptor(inside).white, graph.descriptor(apart).white);
        // Equal pixels do not make equal hashes: the two nodes have different inputs and settings,
        // so they must stay distinguishable in the graph.
        EXPECT_NE(graph.hash(inside), graph.hash(apart));
        const pipeline::PixelRegion all{0, 0, 67, 45};
        const Result<pipeline::CpuImage> blended = rig.render(graph, inside, all, 16);
        const Result<pipeline::CpuImage> expected = rig.render(graph, apart, all, 16);
        // An assertion here, not an expectation, because it leaves the test before a failed result
        // is dereferenced below.
        ASSERT_TRUE(blended.ok() && expected.ok());
        EXPECT_TRUE(palomir::testing::same_image(*blended, *expected));
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, inside));
    }
    EXPECT_EQ(LocalColorBlendNode({std::nullopt, brighter}).input_count(), 2u);
}

// The same three messages as for the blend with a ready-made adjusted image, although this node
// has one input fewer. In the first row both inputs are weights, and the complaint is about the
// picture.
TEST(LocalColorBlendNode, RefusesInputsItCannotTake) {
    const LocalColorBlendNode blend({std::nullopt, *exposure_data(1.0)});
    const ImageDescriptor image = palomir::testing::image_descriptor(4, 4);
    const struct {
        ImageDescriptor a, w;
        const char* problem;
    } cases[] = {
        {weight_descriptor(4, 4), weight_descriptor(4, 4),
         "expected four-channel linear Rec.2020 images"},
        {image, image, "expected the weight of a selection"},
        {image, weight_descriptor(5, 4), "the images and the weight differ in size"},
    };
    for (const auto& c : cases) {
        const ImageDescriptor inputs[] = {c.a, c.w};
        EXPECT_EQ(blend.output_descriptor(inputs).error(),
                  detail::input_error("local_blend", c.problem));
    }
}

// A stack against the chain of its adjustments' nodes over the same
// lightness: the same bits and the same peak.
TEST(LocalStackNode, GivesTheChainOfItsRangesAndColourBlends) {
    // The mapping is made from this size and goes into the selections, so the picture has to have
    // the same size; the refusals further down rely on that.
    const pipeline::ImageSize size{67, 45};
    const SourceMapping mapping{size};
    const ChromaticAdaptationData cool =
        *chromatic_adaptation_data(color::Chromaticity{0.30, 0.31});
    // Exposure alone, adaptation alone, then both. The second entry also inverts its range and
    // works at half amount, so weights outside a range are covered as well.
    const std::vector<LocalStackEntry> entries{
        {*selection_data(LuminanceRange{0.1, 0.6, 0.2}, false, 1.0, mapping),
         {std::nullopt, *exposure_data(0.7)}},
        {*selection_data(LuminanceRange{0.0, 0.4, 0.0}, true, 0.5, mapping), {cool, std::nullopt}},
        {*selection_data(LuminanceRange{0.3, 1.0, 0.3}, false, 0.8, mapping),
         {cool, *exposure_data(-1.2)}},
    };
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    ImageDescriptor lit = palomir::testing::image_descriptor(size.width, size.height);
    lit.white = 1.5f;
    const pipeline::NodeId picture = rig.add_source(graph, lit, 9);
    const pipeline::NodeId measured[] = {picture};
    const pipeline::NodeId lightness = *graph.add(std::make_shared<LightnessNode>(), measured);
    // The running result goes from blend to blend, but the weights all read the one lightness
    // node. Measuring the running result instead would let an earlier exposure shift the pixels a
    // later range picks.
    pipeline::NodeId chain = picture;
    for (const LocalStackEntry& entry : entries) {
        const pipeline::NodeId on[] = {lightness};
        const pipeline::NodeId weight =
            *graph.add(std::make_shared<SelectionNode>(entry.range), on);
        const pipeline::NodeId two[] = {chain, weight};
        chain = *graph.add(std::make_shared<LocalColorBlendNode>(entry.steps), two);
    }
    // The stack measures the picture itself.
    const pipeline::NodeId inputs[] = {picture, picture};
    // Input 0 is the image to adjust and input 1 the one to measure. Here they are the same
    // picture, and the stack replaces the separate lightness, selection and blend nodes.
    const pipeline::NodeId stacked = *graph.add(std::make_shared<LocalStackNode>(entries), inputs);
    EXPECT_EQ(graph.node(stacked).name(), "local_blend.stack");
    EXPECT_EQ(graph.descriptor(stacked).size, graph.descriptor(chain).size);
    EXPECT_EQ(graph.descriptor(stacked).layout, graph.descriptor(chain).layout);
    EXPECT_EQ(graph.descriptor(stacked).encoding, graph.descriptor(chain).encoding);
    EXPECT_EQ(graph.descriptor(stacked).white, graph.descriptor(chain).white);
    // The first entry brightens, so the peak has to rise above the picture's 1.5. Without this
    // line the equality above would also hold if both sides passed the peak through unchanged.
    EXPECT_GT(graph.descriptor(stacked).white, 1.5f);
    const pipeline::PixelRegion all = pipeline::bounds(size);
    const Result<pipeline::CpuImage> together = rig.render(graph, stacked, all, 16);
    const Result<pipeline::CpuImage> apart = rig.render(graph, chain, all, 16);
    ASSERT_TRUE(together.ok() && apart.ok());
    EXPECT_TRUE(palomir::testing::same_image(*together, *apart));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, stacked));

    // Its inputs: two pictures, the second the one the ranges' mapping
    // describes.
    const LocalStackNode& node = dynamic_cast<const LocalStackNode&>(graph.node(stacked));
    // One row more than the mapping was made for. The image to adjust still fits, so the refusal
    // comes from the measured input and carries the selection's name.
    ImageDescriptor taller = lit;
    taller.size.height += 1;
    const ImageDescriptor elsewhere[] = {lit, taller};
    EXPECT_EQ(
        node.output_descriptor(elsewhere).error(),
        detail::input_error("selection", "the image is not the one the source mapping describes"));
    // A weight has the right size but no colour to measure, so the error bears the name of the
    // lightness step.
    const ImageDescriptor weighed[] = {lit, weight_descriptor(size.width, size.height)};
    EXPECT_EQ(node.output_descriptor(weighed).error(),
              detail::input_error("selection.lightness", "expected four-channel linear Rec.2020"));
    // With a lightness where the image to adjust belongs, the error is the blend's. A stack thus
    // reports the step that cannot take its input, not its own name.
    const ImageDescriptor swapped[] = {graph.descriptor(lightness), lit};
    EXPECT_EQ(node.output_descriptor(swapped).error(),
              detail::input_error("local_blend", "expected four-channel linear Rec.2020 images"));
}

// A stack over pixels a photo rarely holds (not a number, infinities, minus
// zero, the largest and the smallest floats, any alpha), on a width that
// leaves runs of every length: the chain's bits, the alpha of the picture;
// cut in two, the first part kept and the second over it, the same bits; and
// the same bits again where the stack reads the picture's lightness, whole or
// cut, that lightness kept.
TEST(LocalStackNode, GivesTheChainsBitsOnEveryPixelAlsoCutInTwo) {
    const pipeline::ImageSize size{71, 9};
    const SourceMapping mapping{size};
    const ChromaticAdaptationData warm =
        *chromatic_adaptation_data(color::Chromaticity{0.3457, 0.3585});
    std::vector<LocalStackEntry> entries;
    // Six entries that vary together: the third is inverted with an exposure of 0, the second has
    // both steps, the fifth adaptation alone. Exposures run from -0.8 to 1.2, amounts from 0.25 to
    // 1, and the range's last number cycles through 0, 0.1 and 0.2.
    for (int i = 0; i < 6; ++i) {
        const double low = 0.05 * i;
        LocalColorSteps steps{std::nullopt, *exposure_data(0.4 * (i - 2))};
        if (i % 3 == 1) steps.adaptation = warm;
        // Relies on the line before: 4 % 3 is 1, so the adaptation is already set. Were that
        // condition changed to miss 4, the entry would have no step left and the constructors
        // would abort.
        if (i == 4) steps.exposure.reset();
        entries.push_back({*selection_data(LuminanceRange{low, low + 0.5, 0.1 * (i % 3)}, i == 2,
                                           0.25 + 0.15 * i, mapping),
                           steps});
    }
    ImageDescriptor lit = palomir::testing::image_descriptor(size.width, size.height);
    std::vector<float> values = palomir::testing::pattern_values(lit, 5);
    const float unusual[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             -0.0f,
                             0.0f,
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::min(),
                             1e30f,
                             -2.0f};
    // A stride of 7 over four-channel pixels walks through all the channels: index 0 is channel 0
    // of the first pixel, index 7 the alpha of the second. Ten values with this stride put not a
    // number into channels 0 and 2, and infinity into channel 1 and alpha.
    for (std::size_t i = 0; i < values.size(); i += 7)
        values[i] = unusual[(i / 7) % std::size(unusual)];
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    const pipeline::NodeId picture = rig.add_values(graph, lit, values);
    const pipeline::NodeId measured[] = {picture};
    const pipeline::NodeId lightness = *graph.add(std::make_shared<LightnessNode>(), measured);
    pipeline::NodeId chain = picture;
    for (const LocalStackEntry& entry : entries) {
        const pipeline::NodeId on[] = {lightness};
        const pipeline::NodeId weight =
            *graph.add(std::make_shared<SelectionNode>(entry.range), on);
        const pipeline::NodeId two[] = {chain, weight};
        chain = *graph.add(std::make_shared<LocalColorBlendNode>(entry.steps), two);
    }
    const pipeline::NodeId inputs[] = {picture, picture};
    const pipeline::NodeId whole = *graph.add(std::make_shared<LocalStackNode>(entries), inputs);
    // Cut after two entries, so the second part begins with the inverted one. Order must be kept,
    // because each blend builds on the result before it.
    const std::vector<LocalStackEntry> before(entries.begin(), entries.begin() + 2);
    const std::vector<LocalStackEntry> after(entries.begin() + 2, entries.end());
    const pipeline::NodeId first = *graph.add(
        std::make_shared<LocalStackNode>(before, pipeline::CachePolicy::checkpoint), inputs);
    EXPECT_EQ(graph.node(first).cache_policy(), pipeline::CachePolicy::checkpoint);
    // The second part adjusts the first part's output but still measures the original picture.
    // Passing the first part's output twice would change the weights and break the equality with
    // the chain.
    const pipeline::NodeId over_first[] = {first, picture};
    const pipeline::NodeId cut = *graph.add(std::make_shared<LocalStackNode>(after), over_first);
    EXPECT_EQ(graph.node(cut).cache_policy(), pipeline::CachePolicy::none);
    const pipeline::NodeId kept_lightness =
        *graph.add(std::make_shared<LightnessNode>(pipeline::CachePolicy::checkpoint), measured);
    EXPECT_EQ(graph.node(kept_lightness).cache_policy(), pipeline::CachePolicy::checkpoint);
    const pipeline::NodeId on_lightness[] = {picture, kept_lightness};
    // In this mode input 1 is the lightness itself, not a picture to measure, so the input list
    // and the StackMeasure argument must change together.
    const pipeline::NodeId whole_on_lightness =
        *graph.add(std::make_shared<LocalStackNode>(entries, pipeline::CachePolicy::none,
                                                    StackMeasure::lightness),
                   on_lightness);
    const pipeline::NodeId first_and_lightness[] = {first, kept_lightness};
    // Both variations at once: the image comes from the first part, the weights from the kept
    // lightness of the untouched picture.
    const pipeline::NodeId cut_on_lightness =
        *graph.add(std::make_shared<LocalStackNode>(after, pipeline::CachePolicy::none,
                                                    StackMeasure::lightness),
                   first_and_lightness);

    // The chain is rendered once and serves as the expected image for the four stacks, so its
    // success is asserted before the loop dereferences it.
    const pipeline::PixelRegion all = pipeline::bounds(size);
    const Result<pipeline::CpuImage> apart = rig.render(graph, chain, all, 16);
    ASSERT_TRUE(apart.ok());
    for (const pipeline::NodeId stacked : {whole, cut, whole_on_lightness, cut_on_lightness}) {
        const Result<pipeline::CpuImage> together = rig.render(graph, stacked, all, 16);
        ASSERT_TRUE(together.ok());
        EXPECT_TRUE(palomir::testing::same_image(*together, *apart));
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, stacked));
        // Index 3 is the first alpha, then every fourth value. Bits are compared because ordinary
        // equality would accept plain zero for the minus zero placed in some alphas.
        for (std::size_t i = 3; i < values.size(); i += 4) {
            EXPECT_TRUE(palomir::testing::same_bits(together->values[i], values[i])) << i;
        }
    }
    EXPECT_TRUE(graph.node(whole).copies_alpha());
}

// A stack that reads the lightness takes one channel of the image's size at
// input 1, and no picture there.
TEST(LocalStackNode, OnTheLightnessReadsOnlyALightnessOfTheImagesSize) {
    const SourceMapping mapping{pipeline::ImageSize{8, 4}};
    const LocalStackNode node({{*selection_data(LuminanceRange{0.2, 0.6, 0.1}, false, 1.0, mapping),
                                LocalColorSteps{std::nullopt, *exposure_data(0.5)}}},
                              pipeline::CachePolicy::none, StackMeasure::lightness);
    const ImageDescriptor image = palomir::testing::image_descriptor(8, 4);
    // Asked of the lightness node itself, so this test follows whatever descriptor that node
    // really gives out. The pointer and the count of 1 form its list of inputs.
    ImageDescriptor lightness = *LightnessNode().output_descriptor({&image, 1});
    const ImageDescriptor fits[] = {image, lightness};
    const Result<ImageDescriptor> out = node.output_descriptor(fits);
    ASSERT_TRUE(out.ok()) << out.error().message();
    // The output takes its form from the image at input 0, not from the one-channel lightness
    // beside it.
    EXPECT_EQ(out->layout, image.layout);
    const ImageDescriptor picture_instead[] = {image, image};
    EXPECT_FALSE(node.output_descriptor(picture_instead).ok());
    // One column short of the image. The array above holds its own copy of the descriptor, so
    // changing it here does not touch the earlier check.
    lightness.size.width = 7;
    const ImageDescriptor smaller[] = {image, lightness};
    EXPECT_FALSE(node.output_descriptor(smaller).ok());
}

using SelectionCombineNodeDeathTest = ::testing::Test;

// The struct is filled directly, which skips the check in combine_data and lets 1.5 reach the
// constructor. The fixture alias gives the suite a name ending in DeathTest, and googletest runs
// such suites ahead of the others.
TEST_F(SelectionCombineNodeDeathTest, TheJoinWasChecked) {
    EXPECT_DEATH(SelectionCombineNode(CombineData{0, false, 1.5}),
                 "the join was made by combine_data");
}

// Both steps are empty here. Such a blend would have nothing to apply, so it is refused when built
// and not when rendered.
TEST_F(SelectionCombineNodeDeathTest, AColourBlendHasAStep) {
    EXPECT_DEATH(LocalColorBlendNode(LocalColorSteps{}), "a colour blend has a step");
}

TEST_F(SelectionCombineNodeDeathTest, AStackHoldsLuminanceRangesWithColourSteps) {
    const SourceMapping mapping{{8, 6}};
    const LocalColorSteps brighter{std::nullopt, *exposure_data(1.0)};
    EXPECT_DEATH(LocalStackNode({}), "a stack has an adjustment");
    // A valid selection in itself, but a gradient depends on position and not on lightness, which
    // is what a stack measures.
    EXPECT_DEATH(LocalStackNode({{*selection_data(LinearGradient{0, 0, 1, 1}, false, 1.0, mapping),
                                  brighter}}),
                 "a stack's selections are luminance ranges");
    // The range runs backwards, from 0.6 down to 0.2, and the struct is built by hand to get it
    // past selection_data.
    EXPECT_DEATH(LocalStackNode({{SelectionData{LuminanceRange{0.6, 0.2, 0.1}, false, 1.0, mapping},
                                  brighter}}),
                 "a stack's ranges were made by selection_data");
    // The range is valid and the steps are missing; the message is the one a single colour blend
    // gives for the same mistake.
    EXPECT_DEATH(
        LocalStackNode({{*selection_data(LuminanceRange{0.2, 0.6, 0.1}, false, 1.0, mapping),
                         LocalColorSteps{}}}),
        "a colour blend has a step");
}

}  // namespace
}  // namespace palomir::operators
