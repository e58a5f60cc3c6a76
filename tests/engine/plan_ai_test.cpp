/*
 * Checks how AI selections are planned: which model and mask planes a task uses, which instances a
 * set of points picks, and how the photo is prepared for a model. The instance tests read small
 * hand-written masks from a GPU buffer, which is why the suite shares one device. The segmentation
 * tests only build graphs and look at sizes, node names and keys; no model is run.
 */
#include "palomir/engine/plan_ai.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "palomir/engine/plan.hpp"
#include "palomir/operators/picture_source.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using document::AiSelectionTask;
using document::SourcePoint;

// A raster of `planes` (each width x height bytes) on a device buffer.
std::shared_ptr<const operators::MaskRaster> raster(
    gpu::Device& device, std::uint32_t width, std::uint32_t height,
    const std::vector<std::vector<std::uint8_t>>& planes) {
    // One byte per sample, with the planes stored one after another: three planes of 4 x 1 take 12
    // bytes and plane 2 begins at byte 8. Each plane has to hold exactly width * height bytes,
    // because the copy below goes by the plane's own length.
    Result<gpu::Buffer> buffer =
        device.create_buffer(std::size_t{width} * height * planes.size(), "test masks");
    EXPECT_TRUE(buffer.ok());
    std::byte* bytes = buffer.value().bytes().data();
    for (std::size_t plane = 0; plane < planes.size(); ++plane) {
        std::memcpy(bytes + plane * width * height, planes[plane].data(), planes[plane].size());
    }
    auto made = std::make_shared<operators::MaskRaster>();
    made->width = width;
    made->height = height;
    made->channels = static_cast<std::uint32_t>(planes.size());
    made->samples = std::make_shared<const gpu::Buffer>(std::move(buffer).value());
    // The identity depends on the number of planes alone, so rasters with equally many planes
    // share it whatever their pixels are.
    made->identity = Hash128{7, static_cast<std::uint64_t>(planes.size())};
    return made;
}

// The device is made once for the whole suite and let go after its last test, so the tests do not
// each pay for creating one.
class PlanAi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Result<gpu::Device> made = gpu::create_device();
        ASSERT_TRUE(made.ok());
        device_ = std::make_unique<gpu::Device>(std::move(made).value());
    }
    static void TearDownTestSuite() { device_.reset(); }

    static std::unique_ptr<gpu::Device> device_;
};

std::unique_ptr<gpu::Device> PlanAi::device_;

TEST_F(PlanAi, EachTaskHasItsModelAndPlanes) {
    EXPECT_EQ(selection_model(AiSelectionTask::subject).id, "vision-foreground-instances");
    EXPECT_EQ(selection_model(AiSelectionTask::person).id, "vision-person-instances");
    EXPECT_EQ(selection_model(AiSelectionTask::sky).id, "upernet-convnext-tiny-scene");
    EXPECT_EQ(selection_model(AiSelectionTask::ground).id, "upernet-convnext-tiny-scene");
    // For a subject each instance has a plane of its own, so the count decides the list and none
    // gives an empty one. Sky and ground share a model and differ only in the fixed plane they
    // read.
    EXPECT_EQ(selection_planes(AiSelectionTask::subject, 3), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(selection_planes(AiSelectionTask::person, 0).empty());
    EXPECT_EQ(selection_planes(AiSelectionTask::sky, 2), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(selection_planes(AiSelectionTask::ground, 2), (std::vector<std::uint32_t>{1}));
}

TEST_F(PlanAi, PointsPickTheInstancesTheyFallOn) {
    // 4 x 1 pixels, three planes: pixel 0 owned by plane 0, pixel 1 a tie of
    // planes 1 and 2 at 200, pixel 2 nobody's (127 at most), pixel 3 plane 2.
    const auto masks = raster(*device_, 4, 1, {{200, 0, 0, 0}, {0, 200, 127, 0}, {0, 200, 0, 255}});
    // The order of the candidates is their precedence when a pixel is tied.
    const std::vector<std::uint32_t> all{2, 0, 1};
    // Without points every candidate is selected, and the result is in rising order rather than in
    // the order given.
    EXPECT_EQ(selected_instances(*masks, {}, all), (std::vector<std::uint32_t>{0, 1, 2}));
    // Points are fractions of the width and height, from 0 up to but not including 1. A point
    // outside picks nothing and is no error.
    const std::vector<SourcePoint> outside{{1.0, 0.5}, {-0.1, 0.5}, {0.5, 1.0}};
    EXPECT_TRUE(selected_instances(*masks, outside, all).empty());
    // On four pixels, x of 0.9 and 0.95 fall on pixel 3, 0.3 on pixel 1 and 0.6 on pixel 2, where
    // the best value, 127, is too low to own it.
    const std::vector<SourcePoint> clicks{{0.9, 0.5}, {0.3, 0.5}, {0.6, 0.0}, {0.95, 0.2}};
    // The tie goes to the candidate listed first (2 before 1); pixel 2 picks
    // nothing; plane 2 is returned once.
    EXPECT_EQ(selected_instances(*masks, clicks, all), (std::vector<std::uint32_t>{2}));
    const std::vector<std::uint32_t> ordered{1, 2};
    EXPECT_EQ(selected_instances(*masks, std::vector<SourcePoint>{{0.3, 0.5}}, ordered),
              (std::vector<std::uint32_t>{1}));
}

TEST_F(PlanAi, TheSegmentationReadsTheDisplayedPhotoWithinTheModelsLimits) {
    // 6000 x 4000 becomes 768 x 512 for the scene model, whose short side ends at 512, and 2048 x
    // 1365 for the person model, since 4000 * 2048 / 6000 is 1365.3. The strip of 3000 x 2 is held
    // by its long side instead, and its height of 1.4 becomes 1.
    const struct {
        pipeline::ImageSize photo;
        const char* model;
        std::optional<pipeline::ImageSize> reduced;
    } cases[] = {
        {{1000, 1000}, "vision-foreground-instances", std::nullopt},
        {{6000, 4000}, "upernet-convnext-tiny-scene", pipeline::ImageSize{768, 512}},
        {{6000, 4000}, "vision-person-instances", pipeline::ImageSize{2048, 1365}},
        {{3000, 2}, "upernet-convnext-tiny-scene", pipeline::ImageSize{2048, 1}},
    };
    for (const auto& each : cases) {
        const Source source = palomir::testing::sized_picture(each.photo.width, each.photo.height);
        pipeline::Graph graph;
        // Index 1 is the alternative of Source that holds a finished picture, the kind
        // sized_picture returns.
        const Result<pipeline::NodeId> photo =
            graph.add(std::make_shared<operators::PictureSourceNode>(std::get<1>(source)), {});
        const Result<pipeline::NodeId> input =
            segmentation_input(graph, *ai::find_model(each.model), photo.value());
        ASSERT_TRUE(input.ok()) << describe_error(input.error());
        EXPECT_EQ(graph.descriptor(input.value()).size, each.reduced.value_or(each.photo))
            << each.model;
        // The input ends in the output transform even when the photo keeps its size.
        EXPECT_EQ(graph.node(input.value()).name(), "output_transform");
        // Resampling along either axis counts, so the check does not depend on which passes a
        // reduction needs.
        EXPECT_EQ(palomir::testing::count_nodes(graph, "resample.vertical") +
                          palomir::testing::count_nodes(graph, "resample.horizontal") >
                      0,
                  each.reduced.has_value());
    }
}

TEST_F(PlanAi, ASegmentationIsPlannedAsABakeOfThePhotoAtFullResolution) {
    const Source source = palomir::testing::sized_picture(600, 400);
    const ai::ModelManifest& model = *ai::find_model("vision-foreground-instances");
    const Result<PendingBake> bake =
        plan_segmentation(source, palomir::testing::default_document_of(source), {}, model);
    ASSERT_TRUE(bake.ok()) << describe_error(bake.error());
    // Compares addresses: the bake points at the manifest it was given, not at a copy.
    EXPECT_EQ(bake.value().model, &model);
    ASSERT_NE(bake.value().graph, nullptr);
    // The key joins the model with the hash of the node that feeds it, so a change in either leads
    // to another result.
    EXPECT_EQ(bake.value().key,
              baked_result_key(model, bake.value().graph->hash(bake.value().node)));
    EXPECT_EQ(bake.value().graph->descriptor(bake.value().node).size,
              (pipeline::ImageSize{600, 400}));
    EXPECT_TRUE(bake.value().stage.empty());
}

}  // namespace
}  // namespace palomir::engine::detail
