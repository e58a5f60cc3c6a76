/*
 * Plans renders of edit documents over pictures and RAW files, then checks the resulting graph by
 * node name, node data and cache policy; no pixels are rendered. Most tests go through plan(),
 * while the white balance and camera matrix helpers are also called directly with a PlanContext
 * built from the same source and document. One GPU device and up to two decoded RAW sources are
 * shared by the suite, and a test that uses a shared source must pass the fixture skip before it
 * dereferences the pointer. Edits go into a document local to the test, so the shared sources
 * carry no settings from one test to the next.
 */
#include "palomir/engine/plan_raw.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/color/temperature.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "palomir/operators/chromatic_adaptation.hpp"
#include "palomir/operators/hot_pixels.hpp"
#include "palomir/operators/input_color.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using palomir::testing::count_nodes;
using palomir::testing::request;
using palomir::testing::text_detail;

// Holds what is costly to make once for the suite: the device first, then the sources made on it.
// A source pointer stays null when its fixture is absent.
class PlanRaw : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Result<gpu::Device> made = gpu::create_device();
        ASSERT_TRUE(made.ok());
        // ASSERT_TRUE returns from this function on failure, so value() is not reached on an
        // error, and the sources below are not made without a device.
        device_ = std::make_unique<gpu::Device>(std::move(made).value());
        // The camera files are optional: the tests that use one skip without it.
        if (!palomir::testing::missing_raw_fixture("nikon_d1.nef")) {
            nef_ =
                std::make_unique<Source>(palomir::testing::raw_fixture(*device_, "nikon_d1.nef"));
        }
        if (!palomir::testing::missing_raw_fixture("canon_eos_6d_linearraw_lossy.dng")) {
            linear_ = std::make_unique<Source>(
                palomir::testing::raw_fixture(*device_, "canon_eos_6d_linearraw_lossy.dng"));
        }
    }
    static void TearDownTestSuite() {
        // The sources go before the device they were made on. Resetting here ends them with the
        // suite instead of leaving them to static destruction.
        nef_.reset();
        linear_.reset();
        device_.reset();
    }

    // Plans a viewport request with nothing in the last two arguments. A scale of 1.0 asks for the
    // full size, so tests that expect resample nodes pass a smaller one.
    static Result<RenderPlan> plan_of_source(const Source& source,
                                             const document::EditDocument& document,
                                             double scale = 1.0) {
        return plan(source, document, request(RenderPurpose::viewport, scale), {}, {});
    }

    static std::unique_ptr<gpu::Device> device_;
    static std::unique_ptr<Source> nef_;
    static std::unique_ptr<Source> linear_;
};

// Static members of one file are destroyed in reverse order of definition, so with the device
// defined first it would still outlast both sources if the teardown did not run.
std::unique_ptr<gpu::Device> PlanRaw::device_;
std::unique_ptr<Source> PlanRaw::nef_;
std::unique_ptr<Source> PlanRaw::linear_;

TEST_F(PlanRaw, APicturePassesEveryRawStep) {
    // The half turn is there to make the plan add an orientation node, as the scale of 0.5 below
    // is there to make it add the two resample passes.
    const Source source = palomir::testing::sized_picture(300, 200, io::Orientation::half_turn);
    document::EditDocument document = palomir::testing::default_document_of(source);
    // With the adjustment on, the chromatic_adaptation node is planned even though the as-shot
    // white of a picture needs no change; the end of the test checks that the matrix is then the
    // identity.
    palomir::testing::set_enabled(document, "white_balance", true);
    palomir::testing::set_value(document, "white_balance", "mode", std::string("as_shot"));
    const Result<RenderPlan> planned = plan_of_source(source, document, 0.5);
    ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
    const pipeline::Graph& graph = planned.value().graph;
    EXPECT_EQ(count_nodes(graph, "decode.picture"), 1U);
    EXPECT_EQ(count_nodes(graph, "orientation"), 1U);
    EXPECT_EQ(count_nodes(graph, "chromatic_adaptation"), 1U);
    EXPECT_EQ(count_nodes(graph, "resample.horizontal"), 1U);
    EXPECT_EQ(count_nodes(graph, "resample.vertical"), 1U);
    // A picture has no sensor data and no camera colour, so the steps that work on those must be
    // absent, not just idle.
    for (const char* raw_step : {"raw_prepare", "hot_pixels", "input_color"}) {
        EXPECT_EQ(count_nodes(graph, raw_step), 0U) << raw_step;
    }
    // As shot on a picture is D65: nothing to adapt.
    LibraryResources resources;
    BakedResults baked;
    const RenderRequest asked = request(RenderPurpose::viewport);
    const PlanContext context(source, document, asked, resources, baked, nullptr);
    const Result<color::Chromaticity> white = white_balance_illuminant(context);
    ASSERT_TRUE(white.ok());
    EXPECT_DOUBLE_EQ(white.value().x, 0.3127);
    EXPECT_DOUBLE_EQ(white.value().y, 0.329);
    const Result<color::Matrix3> camera = camera_to_working(context);
    ASSERT_TRUE(camera.ok());
    // Compared with == and not within a tolerance: an adaptation from D65 to itself that left
    // rounding in the matrix would fail here.
    EXPECT_EQ(camera.value(), color::Matrix3::identity());
}

TEST_F(PlanRaw, AMosaicPlansTheSensorSteps) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    document::EditDocument document = palomir::testing::default_document_of(*nef_);
    palomir::testing::set_enabled(document, "hot_pixels", true);
    palomir::testing::set_enabled(document, "highlight_recovery", true);
    const Result<RenderPlan> planned = plan_of_source(*nef_, document, 0.25);
    ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
    const pipeline::Graph& graph = planned.value().graph;
    const std::vector<std::string> names = palomir::testing::node_names(graph);
    // Stops the test before the fixed indices below could read past the end of a short list.
    ASSERT_GE(names.size(), 4U);
    // The first three nodes are checked by position because their order matters: hot pixels are
    // handled on the prepared sensor data, ahead of the colour steps, which are checked by count
    // alone.
    EXPECT_EQ(names[0], "decode.raw_source");
    EXPECT_EQ(names[1], "raw_prepare");
    EXPECT_EQ(names[2], "hot_pixels");
    // (Tone mapping measures highlights on a reduced walk of its own, which
    // repeats the scene steps.)
    for (const char* step : {"input_color", "chromatic_adaptation", "resample.horizontal"}) {
        EXPECT_GE(count_nodes(graph, step), 1U) << step;
    }
    // The sensor's full size reaches the resample operator.
    EXPECT_EQ(planned.value().source_size,
              (pipeline::ImageSize{raw_source_of(*nef_)->image.width,
                                   raw_source_of(*nef_)->image.height}));
}

TEST_F(PlanRaw, DevelopedRawDataGetsNoSensorSteps) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_6d_linearraw_lossy.dng");
    document::EditDocument document = palomir::testing::default_document_of(*linear_);
    // Both sensor adjustments are switched on so that their absence from the graph comes from the
    // kind of source, not from a disabled setting.
    palomir::testing::set_enabled(document, "hot_pixels", true);
    palomir::testing::set_enabled(document, "highlight_recovery", true);
    const Result<RenderPlan> planned = plan_of_source(*linear_, document);
    ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
    const pipeline::Graph& graph = planned.value().graph;
    // The decode node is the same kind as for a mosaic; the difference starts with the node after
    // it.
    EXPECT_EQ(graph.node(pipeline::NodeId{0}).name(), "decode.raw_source");
    for (const char* step : {"raw_prepare", "hot_pixels", "highlight_reconstruction.cells",
                             "demosaic.rcd_green", "input_color"}) {
        EXPECT_EQ(count_nodes(graph, step), 0U) << step;
    }
}

TEST_F(PlanRaw, ScaleOneAndAnEqualTargetAddNoResampling) {
    const Source source = palomir::testing::sized_picture(301, 201);
    const document::EditDocument document = palomir::testing::default_document_of(source);
    // 0.9999 of 301 x 201 is about 300.97 x 200.98, which rounds back to 301 x 201. The target
    // then equals the source, and a resample would cost a pass and soften the picture for nothing.
    for (const double scale : {1.0, 0.9999}) {
        const Result<RenderPlan> planned = plan_of_source(source, document, scale);
        ASSERT_TRUE(planned.ok());
        EXPECT_EQ(count_nodes(planned.value().graph, "resample.horizontal"), 0U) << scale;
        EXPECT_EQ(count_nodes(planned.value().graph, "resample.vertical"), 0U) << scale;
    }
}

TEST_F(PlanRaw, HotPixelDetectionFindsPairsOnlyWhenAsked) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    const struct {
        const char* detection;
        // An unknown detection name is not an error: "pairs_please" still plans and falls back to
        // single pixels, unlike an unknown white balance mode, which is refused.
        bool pairs;
    } cases[] = {{"single_and_pairs", true}, {"single", false}, {"pairs_please", false}};
    for (const auto& each : cases) {
        document::EditDocument document = palomir::testing::default_document_of(*nef_);
        palomir::testing::set_value(document, "hot_pixels", "detection",
                                    std::string(each.detection));
        palomir::testing::set_value(document, "hot_pixels", "threshold", 50.0);
        const Result<RenderPlan> planned = plan_of_source(*nef_, document, 0.25);
        ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
        // Node 2 is hot_pixels because decode.raw_source is 0 and raw_prepare is 1. The cast is to
        // a reference, so a different node there throws std::bad_cast instead of giving a null to
        // read through. A new step planned ahead of this one means changing the index.
        const auto& node = dynamic_cast<const operators::HotPixelsNode&>(
            planned.value().graph.node(pipeline::NodeId{2}));
        EXPECT_EQ(node.data().pairs, each.pairs) << each.detection;
    }
}

TEST_F(PlanRaw, TheClippingThresholdIsChecked) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    // The lower limit is inclusive: 49 is refused and 50 accepted, and 100 is still accepted.
    const struct {
        double threshold;
        bool accepted;
    } cases[] = {{49.0, false}, {50.0, true}, {100.0, true}};
    for (const auto& each : cases) {
        document::EditDocument document = palomir::testing::default_document_of(*nef_);
        palomir::testing::set_value(document, "highlight_recovery", "clipping_threshold",
                                    each.threshold);
        const Result<RenderPlan> planned = plan_of_source(*nef_, document, 0.25);
        EXPECT_EQ(planned.ok(), each.accepted) << each.threshold;
        // The error may be read only when planning failed. It must name the argument, so that a
        // caller can tell which setting was refused.
        if (!planned.ok()) {
            EXPECT_EQ(planned.error().message(), "the highlights cannot be reconstructed");
            EXPECT_EQ(text_detail(planned.error(), "argument"), "clipping_threshold");
        }
    }
}

TEST_F(PlanRaw, WhiteBalanceModes) {
    const Source source = palomir::testing::sized_picture(64, 48);
    document::EditDocument document = palomir::testing::default_document_of(source);
    LibraryResources resources;
    BakedResults baked;
    const RenderRequest asked = request(RenderPurpose::viewport);
    // Builds a new context at each call and captures the document by reference, so each result
    // reflects the set_value calls made just before it.
    const auto illuminant = [&] {
        const PlanContext context(source, document, asked, resources, baked, nullptr);
        return white_balance_illuminant(context);
    };

    palomir::testing::set_value(document, "white_balance", "mode", std::string("custom"));
    palomir::testing::set_value(document, "white_balance", "temperature_k", 5000.0);
    palomir::testing::set_value(document, "white_balance", "tint", 0.0);
    const Result<color::Chromaticity> custom = illuminant();
    ASSERT_TRUE(custom.ok());
    const Result<color::Chromaticity> expected = color::chromaticity_of_temperature(5000.0, 0.0);
    EXPECT_EQ(custom.value(), expected.value());

    // The colour code's own refusal comes back, not the engine's.
    palomir::testing::set_value(document, "white_balance", "temperature_k", 100.0);
    const Result<color::Chromaticity> refused = illuminant();
    ASSERT_FALSE(refused.ok());
    // The "argument" detail tells the two refusals apart: the engine's own, checked at the end of
    // this test, carries "adjustment", "parameter" and "reason" instead.
    EXPECT_EQ(text_detail(refused.error(), "argument"), "temperature_k");

    // temperature_k is still the refused 100 at this point, so a success also shows that a preset
    // does not depend on the custom temperature.
    palomir::testing::set_value(document, "white_balance", "mode", std::string("daylight"));
    const Result<color::Chromaticity> preset = illuminant();
    EXPECT_TRUE(preset.ok()) << describe_error(preset.error());

    // An unknown mode must be refused with its name quoted in the reason, not replaced by a
    // default.
    palomir::testing::set_value(document, "white_balance", "mode", std::string("candle"));
    const Result<color::Chromaticity> unknown = illuminant();
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code(), ErrorCode::invalid_parameter);
    EXPECT_EQ(text_detail(unknown.error(), "adjustment"), "white_balance");
    EXPECT_EQ(text_detail(unknown.error(), "parameter"), "mode");
    EXPECT_EQ(text_detail(unknown.error(), "reason"), "unknown mode 'candle'");
}

TEST_F(PlanRaw, CameraToWorkingIsTheInputColourThenTheAdaptation) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    document::EditDocument document = palomir::testing::default_document_of(*nef_);
    LibraryResources resources;
    BakedResults baked;
    const RenderRequest asked = request(RenderPurpose::viewport);
    const PlanContext context(*nef_, document, asked, resources, baked, nullptr);
    // The expected matrices come from the same operator functions that supply the colour steps'
    // data, so this test pins how the two are combined, not their numbers.
    const Result<operators::InputColorData> camera =
        operators::input_color_data(raw_source_of(*nef_)->image);
    ASSERT_TRUE(camera.ok());
    const Result<color::Chromaticity> white = white_balance_illuminant(context);
    ASSERT_TRUE(white.ok()) << describe_error(white.error());
    const Result<operators::ChromaticAdaptationData> adaptation =
        operators::chromatic_adaptation_data(white.value());
    ASSERT_TRUE(adaptation.ok());

    // A premise, not a setting: the default document of this RAW file has white balance on. Were
    // it off, the product below would be compared with the camera matrix alone.
    ASSERT_TRUE(document.adjustment("white_balance").enabled);
    Result<color::Matrix3> balanced = camera_to_working(context);
    ASSERT_TRUE(balanced.ok());
    // The right-hand matrix applies first: camera colour to Rec.2020, then the adaptation within
    // Rec.2020. Matrix products do not commute, so swapping the factors gives another result.
    EXPECT_EQ(balanced.value(),
              adaptation.value().rec2020_adaptation * camera.value().camera_to_rec2020);

    palomir::testing::set_enabled(document, "white_balance", false);
    // A second context is built after the switch, so that the helper is asked about the changed
    // document. Without white balance the camera matrix is left by itself.
    const PlanContext unbalanced(*nef_, document, asked, resources, baked, nullptr);
    Result<color::Matrix3> plain = camera_to_working(unbalanced);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value(), camera.value().camera_to_rec2020);
}

// The RAW fixture `name` decoded as if its file recorded `orientation`, with
// a content hash of its own.
Source reoriented_fixture(gpu::Device& device, std::string_view name, io::Orientation orientation) {
    std::ifstream file(palomir::testing::raw_fixture_path(name), std::ios::binary);
    // The stream iterators read each byte as it is, without skipping whitespace as formatted input
    // would. The braces still pick the iterator constructor, since a stream iterator does not
    // convert to char.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    // The span only views the bytes, so the vector has to live through the call. The type is fixed
    // to "dng", so this helper is for DNG fixtures alone.
    Result<io::RawImage> image = io::decode_raw(std::as_bytes(std::span(bytes)), "dng");
    PALOMIR_CHECK(image.ok(), "the RAW fixture decodes");
    // Changed after decoding and before the source is made, since the source is handed out as
    // const.
    image.value().orientation = orientation;
    Hasher key;
    key.add_string(name);
    // The pixels are the same for each orientation, so the name alone would give a quarter turn
    // and a half turn of one file the same key.
    key.add_uint32(static_cast<std::uint32_t>(orientation));
    Result<std::shared_ptr<const operators::RawSource>> made =
        operators::make_raw_source(device, std::move(image).value(), key.finish());
    PALOMIR_CHECK(made.ok(), "the reoriented RAW source is made");
    return std::move(made).value();
}

// Runs six cases on each of two sensor layouts and checks which of three nodes is the checkpoint:
// the demosaic's last node, input_color or chromatic_adaptation.
TEST_F(PlanRaw, RendersThatKeepNothingKeepTheDemosaicedPictureAfterItsColourMatrices) {
    struct Mosaic {
        const char* file;
        const char* demosaic;  // the demosaic's last node
    };
    const Mosaic mosaics[] = {{"synthetic_bayer_rggb_1200.dng", "demosaic.rcd_red_blue_at_green"},
                              {"synthetic_xtrans_1200.dng", "demosaic.xtrans_interpolation"}};
    struct Case {
        const char* name;
        RenderPurpose purpose;
        bool white_balance;
        io::Orientation orientation;
        const char* kept;  // the node of the checkpoint, or "demosaic"
    };
    // An upright export or thumbnail keeps the last colour matrix planned: the adaptation, or the
    // input colour when white balance is off. A viewport keeps the demosaic, so that a changed
    // white balance can start from it, and in the reoriented cases the demosaic is kept for an
    // export too.
    const Case cases[] = {
        {"a viewport keeps the demosaic", RenderPurpose::viewport, true, io::Orientation::upright,
         "demosaic"},
        {"an export keeps the white balance", RenderPurpose::output, true, io::Orientation::upright,
         "chromatic_adaptation"},
        {"an export without white balance keeps the input colour", RenderPurpose::output, false,
         io::Orientation::upright, "input_color"},
        {"a thumbnail keeps the white balance", RenderPurpose::thumbnail, true,
         io::Orientation::upright, "chromatic_adaptation"},
        {"a reoriented export keeps the demosaic", RenderPurpose::output, true,
         io::Orientation::quarter_clockwise, "demosaic"},
        {"a reoriented viewport keeps the demosaic", RenderPurpose::viewport, false,
         io::Orientation::half_turn, "demosaic"},
    };
    palomir::testing::MissingRawFixtures missing;
    for (const Mosaic& mosaic : mosaics) {
        // An absent file leaves out its own cases only; the other layout is still checked, and the
        // skip is reported at the end.
        if (missing.leave_out(mosaic.file)) continue;
        const Source file = palomir::testing::raw_fixture(*device_, mosaic.file);
        for (const Case& one : cases) {
            SCOPED_TRACE(::testing::Message() << mosaic.file << ": " << one.name);
            // Upright cases share the source decoded once above; the others decode the file again
            // with the orientation replaced.
            const Source source = one.orientation == io::Orientation::upright
                                      ? file
                                      : reoriented_fixture(*device_, mosaic.file, one.orientation);
            document::EditDocument document = palomir::testing::default_document_of(source);
            palomir::testing::set_enabled(document, "white_balance", one.white_balance);
            if (one.white_balance) {
                palomir::testing::set_value(document, "white_balance", "mode",
                                            std::string("as_shot"));
            }
            // Calls plan() directly because plan_of_source fixes the purpose to viewport, and the
            // purpose is what these cases vary.
            const Result<RenderPlan> planned =
                plan(source, document, request(one.purpose, 0.25), {}, {});
            ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
            const pipeline::Graph& graph = planned.value().graph;
            // Turns the placeholder "demosaic" into this layout's node name. The std::string makes
            // == compare the text; on two const char pointers it would compare addresses.
            const std::string kept =
                std::string(one.kept) == "demosaic" ? mosaic.demosaic : one.kept;
            // Tone mapping's reduced walk plans the same nodes again: each
            // copy is kept alike, so that both read the same cells.
            std::size_t checkpoints = 0;
            for (std::uint32_t id = 0; id < graph.size(); ++id) {
                const pipeline::NodeId node{id};
                const std::string_view name = graph.node(node).name();
                // Other nodes may have any cache policy; just the three candidates are judged.
                if (name != mosaic.demosaic && name != "input_color" &&
                    name != "chromatic_adaptation") {
                    continue;
                }
                const bool checkpoint =
                    graph.node(node).cache_policy() == pipeline::CachePolicy::checkpoint;
                // Checks both directions. For an upright export with white balance,
                // chromatic_adaptation must be a checkpoint, and the demosaic and input_color must
                // not be.
                EXPECT_EQ(checkpoint, name == kept) << name;
                if (checkpoint) {
                    ++checkpoints;
                    // Its cells are kept packed.
                    EXPECT_TRUE(pipeline::alpha_is_one(graph, node)) << name;
                }
            }
            // Without this, a graph that held no node of the kept name would pass, since each
            // comparison above would be false against false. More than one is allowed because of
            // the repeated walk.
            EXPECT_GE(checkpoints, 1U);
            EXPECT_EQ(count_nodes(graph, "chromatic_adaptation") > 0, one.white_balance);
            // An upright photo must not get an orientation node that does nothing, and a turned
            // one must not lose its turn.
            EXPECT_EQ(count_nodes(graph, "orientation") > 0,
                      one.orientation != io::Orientation::upright);
        }
    }
    // Comes last so that the layouts whose files are present have been checked before the test can
    // be marked as skipped.
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

}  // namespace
}  // namespace palomir::engine::detail
