// Segmentation: masks from the output planes of a scene model run in tiles,
// and instance masks from a carried model, with models compiled here.

#include "palomir/ai/segmentation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "death_pattern.hpp"
#include "model_test_support.hpp"
#include "palomir/ai/core_ml_model.hpp"
#include "temp_dir.hpp"
#include "test_models.hpp"

namespace palomir::ai {
namespace {

using palomir::testing::contract_report;
using palomir::testing::TempDir;

// Red rises along the row, green down the picture, blue is 200, alpha 7.
Rgba8Image rgba_picture(std::uint32_t width, std::uint32_t height) {
    Rgba8Image image{.width = width, .height = height, .samples = {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The divisor is the last column's index, so the last column reaches 255: at width 40,
            // x = 39 gives 39 * 255 / 39 = 255 and x = 1 gives 6. For a picture one pixel wide the
            // maximum keeps the divisor at 1, and red is 0.
            image.samples.push_back(static_cast<std::uint8_t>(x * 255 / std::max(1u, width - 1)));
            // Green steps by 10 per row and wraps at 256, so row 25 holds 250 and row 26 holds 4.
            image.samples.push_back(static_cast<std::uint8_t>(y * 10 % 256));
            image.samples.push_back(200);
            image.samples.push_back(7);
        }
    }
    return image;
}

class Segmentation : public ::testing::Test {
  protected:
    // Writes the package under the test's own folder and loads it back for the CPU. A failed load
    // is reported with EXPECT_TRUE, because the ASSERT macros return without a value and cannot
    // stand in a function that returns a model.
    CoreMLModel load(const std::string& name, std::string_view source, std::string_view description,
                     const std::vector<testing::TestParameter>& parameters = {}) {
        testing::write_test_model(dir_ / name, source, description, parameters);
        auto model = CoreMLModel::load(dir_ / name, ComputeUnits::cpu_only, "");
        EXPECT_TRUE(model.ok()) << describe_error(model.error());
        return std::move(model).value();
    }

    // Declared before cache_home_, whose initialiser reads dir_ to build the cache path. Members
    // are built in order of declaration, so swapping the two would read a folder that does not
    // exist yet.
    TempDir dir_;
    testing::ScopedEnvironment cache_home_{"XDG_CACHE_HOME", dir_ / "caches"};
};

TEST(MaskByte, ClampsAndRoundsHalvesAwayFromZero) {
    // The ties are the interesting rows: 0.5 / 255 scales to 0.5 and must become 1, and 0.5 scales
    // to 127.5 and must become 128. NaN has to be tested for by itself, since it compares false
    // with both ends of a clamp; it gives 0, while the infinities go to the ends.
    const std::pair<float, std::uint8_t> cases[] = {
        {-0.5f, 0},
        {-0.0f, 0},
        {0.0f, 0},
        {0.5f / 255, 1},
        {0.5f, 128},
        {0.2f, 51},
        {1.0f, 255},
        {1.0001f, 255},
        {7.0f, 255},
        {std::nanf(""), 0},
        {std::numeric_limits<float>::infinity(), 255},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& [value, byte] : cases) {
        EXPECT_EQ(mask_byte(value), byte) << value;
    }
}

// The 1 x 1 convolution computes red for plane 0 and 1 - red for plane 1, where the 1 comes from
// the bias. A red byte of 51 enters as 0.2, leaves as 0.2 and 0.8, and must be stored as 51 and
// 204.
TEST_F(Segmentation, TheSceneModelsTwoPlanesBecomeTwoMasks) {
    // Plane 0 is the red value, plane 1 its complement, both from 0 to 1.
    const CoreMLModel model =
        load("Scene.ptmodel",
             "def forward(self, image):\n    return torch.conv2d(image, self.weight, self.bias)\n",
             testing::image_description("image", 3, "regions"),
             {{"weight", {2, 3, 1, 1}, {1, 0, 0, -1, 0, 0}}, {"bias", {2}, {0, 1}}});
    const std::array<std::uint32_t, 1> sizes = {16};
    const ModelManifest scene{.id = "test-scene",
                              .name = "Scene",
                              .version = 1,
                              .task = ModelTask::segmentation_scene,
                              .backend = ModelBackend::coreml,
                              .compiled_folder = "Scene.ptmodel",
                              .input = {.name = "image", .channels = 3, .tile_sizes = sizes},
                              .output = {.name = "regions", .channels = 2, .scale = 1},
                              .tiles = {.tile_size = 16, .overlap = 4}};
    // Neither side fits in one tile of 16, so both directions have seams. Tiles advance by 16 - 2
    // * 4 = 8 pixels, and the last one is pulled back to end at the picture's edge: 40 - 16 = 24
    // across and 23 - 16 = 7 down.
    const Rgba8Image image = rgba_picture(40, 23);
    int reports = 0;
    const auto masks =
        segment_with_core_ml(model, scene, image, CancellationToken(), [&](double) { ++reports; });
    ASSERT_TRUE(masks.ok()) << describe_error(masks.error());
    EXPECT_EQ(masks->width, 40u);
    EXPECT_EQ(masks->height, 23u);
    ASSERT_EQ(masks->masks.size(), 2u);
    // The picture has four samples per pixel and a mask has one byte per pixel, both row by row,
    // so index i in a mask matches sample i * 4. Equality is exact: what the blending adds in
    // rounding must stay below half a byte.
    for (std::size_t i = 0; i < 40 * 23; ++i) {
        const std::uint8_t red = image.samples[i * 4];
        ASSERT_EQ(masks->masks[0][i], red) << i;
        ASSERT_EQ(masks->masks[1][i], 255 - red) << i;
    }
    EXPECT_EQ(reports, 4 * 2);  // columns 0, 8, 16, 24 and rows 0, 7
}

// The smallest picture: the tile around it is filled by mirroring, which for an extent of 1 can
// only repeat that pixel. The slice drops blue, leaving the two planes that become masks, and the
// arithmetic pushes both past the ends of the range to show the clamping.
TEST_F(Segmentation, AOnePixelPictureIsSegmented) {
    const CoreMLModel model =
        load("Scene.ptmodel", "def forward(self, image):\n    return image[:, :2] * 2.0 - 0.5\n",
             testing::image_description("image", 3, "regions"));
    const ModelManifest& scene = *find_model("upernet-convnext-tiny-scene");
    const Rgba8Image pixel{.width = 1, .height = 1, .samples = {255, 0, 0, 255}};
    // The empty braces pass no progress callback, which is allowed.
    const auto masks = segment_with_core_ml(model, scene, pixel, CancellationToken(), {});
    ASSERT_TRUE(masks.ok()) << describe_error(masks.error());
    // Red 1 becomes 1.5, green 0 becomes -0.5.
    EXPECT_EQ(masks->masks, (std::vector<std::vector<std::uint8_t>>{{255}, {0}}));
}

TEST_F(Segmentation, TheTiledRunsErrorsReturnUnchanged) {
    const CoreMLModel model =
        load("Scene.ptmodel", "def forward(self, image):\n    return image[:, :2]\n",
             testing::image_description("image", 3, "regions"));
    const ModelManifest& scene = *find_model("upernet-convnext-tiny-scene");
    CancellationToken cancelled;
    // The stop is requested before the run starts, so the outcome does not depend on timing.
    cancelled.request_stop();
    const auto masks = segment_with_core_ml(model, scene, rgba_picture(3, 3), cancelled, {});
    ASSERT_FALSE(masks.ok());
    // The whole error is compared: segmentation adds no prefix of its own here, unlike
    // segment_with_vision, which puts its own words before the reason.
    EXPECT_EQ(masks.error(), Error(ErrorCode::cancelled, "the inference was cancelled"));
}

TEST_F(Segmentation, PicturesWithoutSizeOrSamplesAreContractFailures) {
    const CoreMLModel model =
        load("Scene.ptmodel", "def forward(self, image):\n    return image[:, :2]\n",
             testing::image_description("image", 3, "regions"));
    const ModelManifest& scene = *find_model("upernet-convnext-tiny-scene");
    const ModelManifest& subject = *find_model("vision-foreground-instances");
    Rgba8Image short_picture = rgba_picture(3, 2);
    // Leaves 23 samples where 3 * 2 * 4 = 24 are needed. The empty picture below has 0 samples for
    // 0 pixels, so its count agrees and the size check alone must catch it; between them the two
    // pictures exercise both halves of the condition.
    short_picture.samples.pop_back();
    const Rgba8Image empty{.width = 0, .height = 5, .samples = {}};

    // The expected report is built from the text of the checked condition and its message, so
    // rewording either in the segmentation code means changing it here too.
    const std::string core_ml_image = contract_report(
        "pixels > 0 && image.samples.size() == pixels * 4", "the image has a size and its samples");
    // EXPECT_DEATH runs the statement in a child process and matches what it writes to standard
    // error, so the abort does not end this test and the cases below still run.
    EXPECT_DEATH((void)segment_with_core_ml(model, scene, empty, CancellationToken(), {}),
                 core_ml_image);
    EXPECT_DEATH((void)segment_with_core_ml(model, scene, short_picture, CancellationToken(), {}),
                 core_ml_image);
    const std::string vision_image = contract_report(
        "image.width > 0 && image.height > 0 && image.samples.size() == "
        "static_cast<std::size_t>(image.width) * image.height * 4",
        "the image has a size and its samples");
    EXPECT_DEATH((void)segment_with_vision(model, subject, empty), vision_image);
    EXPECT_DEATH((void)segment_with_vision(model, subject, short_picture), vision_image);

    // The picture is valid in this case and the next, so the manifest is the sole thing left to
    // refuse. Each function is handed the manifest that belongs to the other.
    EXPECT_DEATH(
        (void)segment_with_core_ml(model, subject, rgba_picture(2, 2), CancellationToken(), {}),
        contract_report("model.backend == ModelBackend::coreml && "
                        "is_segmentation(model.task)",
                        "the model is a downloaded segmentation"));
    EXPECT_DEATH((void)segment_with_vision(model, scene, rgba_picture(2, 2)),
                 contract_report("model.backend == ModelBackend::vision && "
                                 "(model.task == ModelTask::segmentation_subject || "
                                 "model.task == ModelTask::segmentation_person)",
                                 "the model is a carried segmentation"));
}

// Batch and channels are fixed at 1 and 3, while height and width may each be 1 to 2048. The
// ranges are what let the small pictures below through; 512 is just the default shape.
constexpr std::string_view k_instances_description =
    R"({"inputs": [{"name": "image", "shape": [1, 3, 512, 512],)"
    R"( "shape_ranges": [[1, 1], [3, 3], [1, 2048], [1, 2048]]}],)"
    R"( "outputs": [{"name": "masks"}]})";

TEST_F(Segmentation, EachInstanceBecomesAMaskInInstanceOrder) {
    // Instance n selects the pixels whose red exceeds n / 3, softly at the edge.
    const CoreMLModel three = load("Three.ptmodel", R"(
def forward(self, image):
    red = image[:, :1]
    return torch.cat([red - 0.0, red - 1.0 / 3.0, red - 2.0 / 3.0], 1) * 3.0
)",
                                   k_instances_description);
    const Rgba8Image image = rgba_picture(31, 5);
    // Both manifests run the same compiled model, so the handling of the masks is checked for
    // subjects and for persons alike.
    for (const char* id : {"vision-foreground-instances", "vision-person-instances"}) {
        SCOPED_TRACE(id);
        const auto masks = segment_with_vision(three, *find_model(id), image);
        ASSERT_TRUE(masks.ok()) << describe_error(masks.error());
        EXPECT_EQ(masks->width, 31u);
        EXPECT_EQ(masks->height, 5u);
        ASSERT_EQ(masks->masks.size(), 3u);
        for (std::size_t n = 0; n < 3; ++n) {
            for (std::size_t i = 0; i < 31 * 5; ++i) {
                const float red = static_cast<float>(image.samples[i * 4]) / 255.0f;
                // Repeats the model's formula in plain floats. At column 15 red is 15 * 255 / 30 =
                // 127, or 0.498, so instance 0 gets 1.494 and clamps to 255, instance 1 gets 0.494
                // and stores 126, and instance 2 is negative and stores 0.
                const float value = (red - static_cast<float>(n) / 3.0f) * 3.0f;
                // One byte of slack allows for the model and this test rounding their float
                // arithmetic differently.
                ASSERT_NEAR(masks->masks[n][i], mask_byte(value), 1) << n << " " << i;
            }
        }
    }

    // The slice keeps no channels, so the model answers with zero instances. That is a success
    // with an empty list of masks, and the result still carries the picture's size.
    const CoreMLModel none = load("None.ptmodel", R"(
def forward(self, image):
    return image[:, :0]
)",
                                  k_instances_description);
    const auto nothing =
        segment_with_vision(none, *find_model("vision-foreground-instances"), image);
    ASSERT_TRUE(nothing.ok()) << describe_error(nothing.error());
    EXPECT_EQ(nothing->masks.size(), 0u);
    EXPECT_EQ(nothing->width, 31u);

    // Red is 1, so the three values are 3, 2 and about 1, and each stores 255. The alpha of 0 must
    // not matter.
    const auto pixel =
        segment_with_vision(three, *find_model("vision-person-instances"),
                            Rgba8Image{.width = 1, .height = 1, .samples = {255, 0, 0, 0}});
    ASSERT_TRUE(pixel.ok()) << describe_error(pixel.error());
    EXPECT_EQ(pixel->masks, (std::vector<std::vector<std::uint8_t>>{{255}, {255}, {255}}));
}

// The picture is 4 wide and 5 high, so the model sees [1, 3, 5, 4]. Whatever goes wrong, the
// caller gets the same code and prefix, with the reason in the message and again as a detail.
TEST_F(Segmentation, EveryFailureOfTheInstanceModelIsASegmentationFailure) {
    struct Case {
        std::string name;
        std::string source;
        std::string description;
        std::string reason;
    };
    // Small loses a row and Flat loses the batch dimension, so both fail the check of the mask's
    // shape. Half is refused by the prediction itself because of its type. Fixed has no shape
    // ranges, which leaves 512 x 512 as its one accepted size. TwoOutputs loads, and is then
    // refused for the two outputs its description lists.
    const Case cases[] = {
        {"Small", "def forward(self, image):\n    return image[:, :, :-1]\n",
         std::string(k_instances_description),
         "a mask is not one float32 component at the image's size"},
        {"Flat", "def forward(self, image):\n    return image[0]\n",
         std::string(k_instances_description),
         "a mask is not one float32 component at the image's size"},
        {"Half", "def forward(self, image):\n    return image.half()\n",
         std::string(k_instances_description),
         "the model's prediction failed: the output masks is not float32"},
        {"Fixed", "def forward(self, image):\n    return image\n",
         testing::one_input_description("image", "[1, 3, 512, 512]", "", "masks"),
         "input shape [1, 3, 5, 4] is not one the model accepts ([1, 3, 512, 512] by default)"},
        {"TwoOutputs", "def forward(self, image) -> Dict[str, Tensor]:\n    return {'a': image}\n",
         R"({"inputs": [{"name": "image", "shape": [1]}], "outputs": [{"name": "a"}, {"name": "b"}]})",
         "the model does not have one input and one output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name becomes the folder, so each model is compiled into a package of its own.
        const CoreMLModel model = load(c.name + ".ptmodel", c.source, c.description);
        const auto masks = segment_with_vision(model, *find_model("vision-foreground-instances"),
                                               rgba_picture(4, 5));
        ASSERT_FALSE(masks.ok());
        EXPECT_EQ(masks.error(),
                  Error(ErrorCode::model_inference_failed, "the segmentation failed: " + c.reason)
                      .with_detail("model", "vision-foreground-instances")
                      .with_detail("reason", c.reason));
    }
}

}  // namespace
}  // namespace palomir::ai
