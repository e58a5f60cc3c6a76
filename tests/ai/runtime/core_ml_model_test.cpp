// Models loaded and run by the inference library: loading and its failures,
// the one-time check of the cache key, the names a model lists, and the
// checks and conversions of a prediction. Every model is compiled by the test.

#include "palomir/ai/core_ml_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "death_pattern.hpp"
#include "model_test_support.hpp"
#include "palomir/ai/model_cache.hpp"
#include "temp_dir.hpp"
#include "test_models.hpp"

namespace palomir::ai {
namespace {

using palomir::testing::contract_report;
using palomir::testing::read_text_file;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;
using testing::image_description;
using testing::one_input_description;
using testing::write_test_model;

// Answers "<absent>" for a key the error lacks, so a test can assert that a detail was left out
// with the same comparison it uses for a value. A detail that exists but holds no string makes
// `std::get` throw, which fails the test.
std::string text_detail(const Error& error, const std::string& key) {
    const auto found = error.details().find(key);
    if (found == error.details().end()) return "<absent>";
    return std::get<std::string>(found->second);
}

// Each value equals its index, so an output built by slicing or permuting shows which input
// elements it took. `iota(6)` gives 0, 1, 2, 3, 4, 5; the counts used here are small enough for
// float to hold them exactly.
std::vector<float> iota(std::size_t count) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(i);
    return values;
}

// The member order matters: `cache_home_` and `key_` are built from `dir_`, so `dir_` must be
// declared first. Destruction runs in reverse, so the environment variable gets its old value back
// before `dir_` goes away.
class CoreMLModelTest : public ::testing::Test {
  protected:
    // Writes a package and loads it with `function`.
    CoreMLModel load(const std::string& name, std::string_view source, std::string_view description,
                     std::string_view function = {},
                     const std::vector<testing::TestParameter>& parameters = {}) {
        write_test_model(dir_ / name, source, description, parameters);
        auto model = CoreMLModel::load(dir_ / name, ComputeUnits::cpu_and_gpu, function);
        // An EXPECT, since a fatal assertion returns without a value and does not compile in a
        // function that returns a model. The error is described only when the expectation fails.
        EXPECT_TRUE(model.ok()) << describe_error(model.error());
        return std::move(model).value();
    }

    TempDir dir_;
    // Points the cache folder into the temporary folder, so the tests neither read nor change the
    // cache of the user who runs them. The object keeps the name as a bare pointer, which is fine
    // for a string literal.
    testing::ScopedEnvironment cache_home_{"XDG_CACHE_HOME", dir_ / "caches"};
    std::filesystem::path key_ = dir_ / "caches" / "Palomir" / "palomir-model-cache.key";
};

// Returns its input unchanged, so a test that uses it depends on loading, names and conversions
// rather than on arithmetic.
constexpr std::string_view k_identity = R"(
def forward(self, image):
    return image
)";

TEST(ComputeDevice, EveryComputeUnitRunsOnTheCpu) {
    for (const ComputeUnits units : {ComputeUnits::cpu_only, ComputeUnits::cpu_and_gpu,
                                     ComputeUnits::cpu_and_neural_engine, ComputeUnits::all}) {
        EXPECT_EQ(compute_device(units), "cpu");
    }
    // The cast makes a value that no case maps. The call must end the process with the contract's
    // report, and the death test runs it in a child process so that the test itself goes on.
    EXPECT_DEATH((void)compute_device(static_cast<ComputeUnits>(4)),
                 contract_report("false", "every ComputeUnits value maps to a device"));
}

TEST_F(CoreMLModelTest, AMissingPackageIsFileMissingAndLeavesTheKeyFileAlone) {
    // Laid out like an installed model, models/<id>/<package>, but none of these folders exist.
    const auto path = dir_ / "models" / "none" / "None.ptmodel";
    const auto model = CoreMLModel::load(path, ComputeUnits::cpu_only, "");
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().code(), ErrorCode::file_missing);
    EXPECT_EQ(model.error().message(), "the compiled model does not exist");
    EXPECT_EQ(text_detail(model.error(), "path"), path.string());
    // `key_` lies in this test's own temporary folder and nothing here writes it, so its presence
    // would mean that the failed load had touched the cache key.
    EXPECT_FALSE(std::filesystem::exists(key_));
}

TEST_F(CoreMLModelTest, APackageThatDoesNotLoadFailsWithTheReason) {
    const std::string description = image_description("image", 3, "out");
    write_test_model(dir_ / "Tiles.ptmodel", R"(
def tile_512(self, image):
    return image * 2.0
def tile_1024(self, image):
    return image * 3.0
)",
                     description);
    // Broken the other way round from Undescribed below: here the description is good and the
    // archive is not, there the archive is good and the description lists no inputs. Each failure
    // can thus have one cause.
    write_text_file(dir_ / "Garbage.ptmodel" / "model.pt", "not a TorchScript archive");
    write_text_file(dir_ / "Garbage.ptmodel" / "model.json", description);
    write_test_model(dir_ / "Undescribed.ptmodel", k_identity, R"({"inputs": []})");
    // Has no model.json, and its model.pt is empty. The case below expects the complaint about the
    // description, so the description must be read before the archive is opened.
    write_text_file(dir_ / "NoDescription.ptmodel" / "model.pt", "");
    // A file where the folder should be exists, but is no package.
    write_text_file(dir_ / "File.ptmodel", "");

    struct Case {
        std::string folder;
        std::string function;
        std::string reason;  // its start
    };
    // An empty function name stands for `forward`, which Tiles does not define; hence the first
    // reason names a method the caller never asked for. The reasons that end in a colon and a
    // space leave out the text that follows, which the test does not pin down.
    const Case cases[] = {
        {"Tiles.ptmodel", "", "the model has no method forward"},
        {"Tiles.ptmodel", "tile_256", "the model has no method tile_256"},
        {"Garbage.ptmodel", "", "PytorchStreamReader failed"},
        {"Undescribed.ptmodel", "", "the model description cannot be read: it lists no inputs"},
        {"NoDescription.ptmodel", "", "the model description cannot be read: "},
        {"File.ptmodel", "", "the model description cannot be read: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.function);
        const auto model = CoreMLModel::load(dir_ / c.folder, ComputeUnits::all, c.function);
        ASSERT_FALSE(model.ok());
        EXPECT_EQ(model.error().code(), ErrorCode::model_load_failed);
        EXPECT_EQ(model.error().message(), "the model runtime could not load the model");
        EXPECT_EQ(text_detail(model.error(), "path"), (dir_ / c.folder).string());
        // `rfind` with position 0 can match only at the very start, so this is a "starts with"
        // test that does not search the rest of the string.
        EXPECT_EQ(text_detail(model.error(), "reason").rfind(c.reason, 0), 0u)
            << text_detail(model.error(), "reason");
        // The detail is left out, not set to an empty string, when the caller named no function.
        EXPECT_EQ(text_detail(model.error(), "function"),
                  c.function.empty() ? "<absent>" : c.function);
    }
}

TEST_F(CoreMLModelTest, AFunctionNamePicksTheMethodOfThatName) {
    const std::string source = R"(
def tile_512(self, image):
    return image * 2.0
def tile_1024(self, image):
    return image * 3.0
)";
    const std::string description = image_description("image", 1, "out");
    // The two methods scale by different factors, so the values show which one ran: 2 becomes 4
    // through tile_512 and 6 through tile_1024.
    const Tensor input{.shape = {1, 1, 2, 2}, .values = {1, 2, 3, 4}};
    const CoreMLModel small = load("Tiles.ptmodel", source, description, "tile_512");
    // `load` writes the package again under the same name while `small` is still in use. Both
    // handles must then answer with their own method.
    const CoreMLModel large = load("Tiles.ptmodel", source, description, "tile_1024");
    EXPECT_EQ(small.predict("image", input, "out").value().values,
              (std::vector<float>{2, 4, 6, 8}));
    EXPECT_EQ(large.predict("image", input, "out").value().values,
              (std::vector<float>{3, 6, 9, 12}));
}

TEST_F(CoreMLModelTest, NamesAreListedInByteOrder) {
    // The description lists mask before image and fill before alpha, the reverse of byte order, so
    // names passed on in the order of the description would fail here.
    const CoreMLModel model = load("Inpaint.ptmodel", R"(
def forward(self, mask, image) -> Dict[str, Tensor]:
    return {"fill": image * mask, "alpha": mask}
)",
                                   R"({"inputs": [{"name": "mask", "shape": [1]},)"
                                   R"( {"name": "image", "shape": [1]}],)"
                                   R"( "outputs": [{"name": "fill"}, {"name": "alpha"}]})");
    EXPECT_EQ(model.input_names(), (std::vector<std::string>{"image", "mask"}));
    EXPECT_EQ(model.output_names(), (std::vector<std::string>{"alpha", "fill"}));
}

TEST_F(CoreMLModelTest, IdentityAndConvolutionModelsPredict) {
    const CoreMLModel identity =
        load("Identity.ptmodel", k_identity, image_description("image", 3, "out"));
    const Tensor input{.shape = {1, 3, 2, 3}, .values = iota(18)};
    // Compares whole tensors, so the shape has to survive the round trip along with the 18 values.
    EXPECT_EQ(identity.predict("image", input, "out").value(), input);

    // Output channel 0 is the sum of the inputs, channel 1 is red minus blue.
    const CoreMLModel convolution =
        load("Convolution.ptmodel", R"(
def forward(self, image):
    return torch.conv2d(image, self.weight, self.bias)
)",
             image_description("image", 3, "out"), {},
             {{"weight", {2, 3, 1, 1}, {1, 1, 1, 1, 0, -1}}, {"bias", {2}, {0.5f, 0}}});
    const auto output = convolution.predict("image", input, "out");
    ASSERT_TRUE(output.ok()) << describe_error(output.error());
    // Two output channels of 2 x 3 pixels make 12 values. Channels lie one after another, so pixel
    // i of input channel c is at 6c + i. For pixel 0 the inputs are 0, 6 and 12: channel 0 gives 0
    // + 6 + 12 + 0.5 = 18.5 and channel 1 gives 0 - 12 = -12. These numbers are exact in float,
    // which allows the plain equality below.
    std::vector<float> expected(12);
    for (std::size_t i = 0; i < 6; ++i) {
        expected[i] = input.values[i] + input.values[6 + i] + input.values[12 + i] + 0.5f;
        expected[6 + i] = input.values[i] - input.values[12 + i];
    }
    EXPECT_EQ(output->shape, (std::vector<std::int64_t>{1, 2, 2, 3}));
    EXPECT_EQ(output->values, expected);
}

TEST_F(CoreMLModelTest, NamesShapesAndCountsAreCheckedBeforeTheModelRuns) {
    // The model fails whenever it runs (no shape below holds a multiple of 7
    // values), so every refusal below came first.
    const std::string fails = R"(
def forward(self, image):
    return image.view(-1, 7)
)";
    // The three models cover the three ways a description can state its shapes: a list of allowed
    // shapes, a range for a dimension, and one fixed shape. The first two also carry a default
    // shape, which the refusal messages quote.
    const CoreMLModel enumerated =
        load("Enumerated.ptmodel", fails,
             one_input_description("image", "[1, 3, 512, 512]",
                                   R"(, "enumerated_shapes": [[1, 3, 256, 256], [1, 3, 512, 512]])",
                                   "out"));
    // Both ends of the range belong to it: 64 and 1024 are accepted further down, while 63 and
    // 1025, one step outside, are refused.
    const CoreMLModel ranged =
        load("Ranged.ptmodel", fails,
             one_input_description("image", "[512]", R"(, "shape_ranges": [[64, 1024]])", "out"));
    const CoreMLModel fixed =
        load("Fixed.ptmodel", fails, one_input_description("image", "[2, 3]", "", "out"));

    // Holds a pointer to one of the models above, so those must outlive the table. `argument` is
    // the name of the parameter of `predict` that was refused, not its value.
    struct Case {
        const CoreMLModel* model;
        std::string input_name;
        Tensor input;
        std::string output_name;
        std::string message;
        std::string argument;
        std::string reason;
    };
    // Some cases also fix the order of the checks. The 300 x 300 input carries no values at all,
    // yet the shape is what gets reported, so shapes are checked before counts. Shape [3, 2] holds
    // as many values as [2, 3], so a check of the count alone would let it through; the last case
    // has the right shape and 5 values instead of 6.
    const Case cases[] = {
        {&fixed,
         "images",
         {{2, 3}, iota(6)},
         "out",
         "the model has no multi-array input named images",
         "input_name",
         "not a multi-array input of the model"},
        {&fixed,
         "image",
         {{2, 3}, iota(6)},
         "output",
         "the model has no multi-array output named output",
         "output_name",
         "not a multi-array output of the model"},
        {&enumerated,
         "image",
         {{1, 3, 300, 300}, {}},
         "out",
         "input shape [1, 3, 300, 300] is not one the model accepts ([1, 3, 512, 512] by default)",
         "input",
         "shape mismatch"},
        {&ranged,
         "image",
         {{63}, iota(63)},
         "out",
         "input shape [63] is not one the model accepts ([512] by default)",
         "input",
         "shape mismatch"},
        {&ranged,
         "image",
         {{1025}, iota(1025)},
         "out",
         "input shape [1025] is not one the model accepts ([512] by default)",
         "input",
         "shape mismatch"},
        {&fixed,
         "image",
         {{3, 2}, iota(6)},
         "out",
         "input shape [3, 2] is not one the model accepts ([2, 3] by default)",
         "input",
         "shape mismatch"},
        {&fixed,
         "image",
         {{2, 3}, iota(5)},
         "out",
         "input holds 5 values for shape [2, 3]",
         "input",
         "element count mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto output = c.model->predict(c.input_name, c.input, c.output_name);
        ASSERT_FALSE(output.ok());
        // `invalid_argument` marks a refusal before the run; a model that ran and failed gives
        // `model_inference_failed`, as the accepted shapes below show. The two codes are what
        // tells the cases apart.
        EXPECT_EQ(output.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(output.error().message(), c.message);
        EXPECT_EQ(text_detail(output.error(), "argument"), c.argument);
        EXPECT_EQ(text_detail(output.error(), "reason"), c.reason);
    }

    // Accepted shapes reach the model.
    const std::pair<const CoreMLModel*, Tensor> accepted[] = {
        {&enumerated, {{1, 3, 256, 256}, std::vector<float>(3 * 256 * 256)}},
        {&ranged, {{64}, iota(64)}},
        {&ranged, {{1024}, iota(1024)}},
        {&fixed, {{2, 3}, iota(6)}},
    };
    // The counts are 196608, 64, 1024 and 6, none a multiple of 7, so `view(-1, 7)` fails inside
    // the model. That failure proves that the input passed every check before the run.
    for (const auto& [model, input] : accepted) {
        const auto output = model->predict("image", input, "out");
        ASSERT_FALSE(output.ok());
        EXPECT_EQ(output.error().code(), ErrorCode::model_inference_failed);
        // Searches for a part of the library's message, since the library adds text of its own
        // around it.
        EXPECT_NE(output.error().message().find("is invalid for input of size"), std::string::npos)
            << output.error().message();
    }
}

TEST_F(CoreMLModelTest, OutputsAreReadThroughTheirStrides) {
    // The input is filled with 0 to 7, so the element at row r and column c has the value 4r + c.
    // Expected values can be read as positions in the input's storage.
    const std::string description = one_input_description("image", "[1, 2, 4]", "", "out");
    struct Case {
        std::string name;
        std::string body;
        std::vector<std::int64_t> shape;
        std::vector<float> values;
    };
    // Most of these bodies return views that share the input's storage, so copying a run of values
    // from the start of that storage would give wrong answers. Offset takes row 1, columns 1 and
    // 2: 4 + 1 = 5 and 4 + 2 = 6. Broadcast repeats the single stored value 3 twelve times. Scalar
    // has an empty shape but still one value, 4 + 2 = 6, while Empty slices past the last column
    // and has none.
    const Case cases[] = {
        // Strides [8, 4, 1] over a [1, 2, 2] view: storage offsets 0, 1, 4, 5.
        {"Padded", "return image[:, :, :2]", {1, 2, 2}, {0, 1, 4, 5}},
        {"Permuted", "return image.transpose(1, 2)", {1, 4, 2}, {0, 4, 1, 5, 2, 6, 3, 7}},
        {"Offset", "return image[:, 1:, 1:3]", {1, 1, 2}, {5, 6}},
        // Dense, but from the middle of its storage.
        {"Tail", "return image[:, 1:]", {1, 1, 4}, {4, 5, 6, 7}},
        {"Broadcast",
         "return image[:, :1, 3:].expand(2, 2, 3)",
         {2, 2, 3},
         std::vector<float>(12, 3)},
        {"Scalar", "return image[0, 1, 2]", {}, {6}},
        {"Empty", "return image[:, :, 4:]", {1, 2, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body becomes the single indented line of `forward`, so it has to be one statement.
        const CoreMLModel model = load(
            c.name + ".ptmodel", "def forward(self, image):\n    " + c.body + "\n", description);
        const auto output = model.predict("image", Tensor{{1, 2, 4}, iota(8)}, "out");
        ASSERT_TRUE(output.ok()) << describe_error(output.error());
        EXPECT_EQ(output->shape, c.shape);
        EXPECT_EQ(output->values, c.values);
    }
}

TEST_F(CoreMLModelTest, ADictionaryAnswersEachOfItsNamedOutputs) {
    const CoreMLModel model = load(
        "Dictionary.ptmodel", R"(
def forward(self, image) -> Dict[str, Tensor]:
    return {"double": image * 2.0, "half_precision": image.half()}
)",
        R"({"inputs": [{"name": "image", "shape": [2]}],)"
        R"( "outputs": [{"name": "double"}, {"name": "half_precision"}, {"name": "missing"}]})");
    const Tensor input{.shape = {2}, .values = {1.5f, -2}};
    // 1.5 and -2 are doubled to 3 and -4. The answer arrives although the same dictionary holds an
    // output that cannot be read as float32: a bad entry spoils just the request that names it.
    EXPECT_EQ(model.predict("image", input, "double").value().values, (std::vector<float>{3, -4}));

    const auto half = model.predict("image", input, "half_precision");
    ASSERT_FALSE(half.ok());
    EXPECT_EQ(half.error().code(), ErrorCode::model_inference_failed);
    EXPECT_EQ(half.error().message(),
              "the model's prediction failed: the output half_precision is not float32");
    EXPECT_EQ(text_detail(half.error(), "reason"), "the output half_precision is not float32");
    // No function was named at loading, so the detail is the bare path; a named one is added in
    // parentheses, as AFailedPredictionNamesThePackageAndTheFunction checks.
    EXPECT_EQ(text_detail(half.error(), "model"), (dir_ / "Dictionary.ptmodel").string());

    // The description lists this output, so the name passes the check made before the run. The
    // lack shows only once the model has answered with a dictionary that has no such key.
    const auto missing = model.predict("image", input, "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(
        missing.error().message(),
        "the model's prediction failed: the prediction has no multi-array output named missing");
}

TEST_F(CoreMLModelTest, OutputsThatAreNoFloatTensorFail) {
    const std::string description = image_description("image", 1, "out");
    // The first three bodies return tensors of another element type, which are refused, not
    // converted to float32. The last two return no tensor, so they are reported as a missing
    // output; a list is not unpacked even when it holds one tensor.
    const std::pair<std::string, std::string> cases[] = {
        {"return image.half()", "the output out is not float32"},
        {"return image.double()", "the output out is not float32"},
        {"return image.int()", "the output out is not float32"},
        {"return 3", "the prediction has no multi-array output named out"},
        {"return [image]", "the prediction has no multi-array output named out"},
    };
    // Numbers the packages, since a body such as "return [image]" makes a poor folder name and
    // each case needs a package of its own.
    int index = 0;
    for (const auto& [body, reason] : cases) {
        SCOPED_TRACE(body);
        const std::string name = "Model" + std::to_string(index++) + ".ptmodel";
        const CoreMLModel model =
            load(name, "def forward(self, image):\n    " + body + "\n", description);
        const auto output = model.predict("image", Tensor{{1, 1, 1, 1}, {1}}, "out");
        ASSERT_FALSE(output.ok());
        EXPECT_EQ(output.error().code(), ErrorCode::model_inference_failed);
        EXPECT_EQ(output.error().message(), "the model's prediction failed: " + reason);
    }
}

TEST_F(CoreMLModelTest, AFailedPredictionNamesThePackageAndTheFunction) {
    const CoreMLModel model = load("Failing.ptmodel", R"(
def tile_512(self, image):
    return image.view(-1, 7)
)",
                                   image_description("image", 3, "out"), "tile_512");
    // Three values cannot be split into rows of 7, so the model fails while it runs, after the
    // input has passed the checks of name, shape and count.
    const auto output = model.predict("image", Tensor{{1, 3, 1, 1}, {1, 2, 3}}, "out");
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().code(), ErrorCode::model_inference_failed);
    EXPECT_EQ(text_detail(output.error(), "model"),
              (dir_ / "Failing.ptmodel").string() + " (tile_512)");
    const std::string reason = text_detail(output.error(), "reason");
    EXPECT_NE(reason.find("shape '[-1, 7]' is invalid for input of size 3"), std::string::npos)
        << reason;
    // The message is the fixed prefix followed by the same text as the `reason` detail, so the two
    // must change together.
    EXPECT_EQ(output.error().message(), "the model's prediction failed: " + reason);
}

TEST_F(CoreMLModelTest, AMovedModelLivesOnInItsNewHandle) {
    CoreMLModel model = load("Identity.ptmodel", k_identity, image_description("image", 1, "out"));
    CoreMLModel moved = std::move(model);
    EXPECT_EQ(moved.input_names(), (std::vector<std::string>{"image"}));
    // Given another input name on purpose: after the assignment, "image" instead of "picture"
    // proves that the old model was replaced.
    CoreMLModel assigned =
        load("Other.ptmodel", k_identity, image_description("picture", 1, "out"));
    assigned = std::move(moved);
    EXPECT_EQ(assigned.input_names(), (std::vector<std::string>{"image"}));
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from model is what is checked
    EXPECT_DEATH((void)model.input_names(),
                 contract_report("impl_ != nullptr",
                                 "a model is used only while it has not been moved from"));
}

// Predictions sharing working memory answer what they answer alone, whatever
// the order of their shapes (buffers of the last shape kept, others new), and
// the memory lives on in a new handle.
TEST_F(CoreMLModelTest, PredictionsSharingMemoryAnswerAsPredictionsAlone) {
    // Gives repeatable values of both signs without a random generator. The signs matter because
    // `relu` zeroes the negative ones, so the hidden layer is a real mix.
    const auto waves = [](std::size_t count, float frequency) {
        std::vector<float> values(count);
        for (std::size_t i = 0; i < count; ++i) values[i] = std::sin(frequency * i);
        return values;
    };
    // The 3 x 3 kernels with a padding of 1 keep height and width, so the hidden layer's size
    // follows from the input's alone. Each weight count is the product of its shape: 8 x 3 x 3 x 3
    // = 216 values for `weight1`.
    const CoreMLModel model = load("Convolution.ptmodel", R"(
def forward(self, image):
    hidden = torch.relu(torch.conv2d(image, self.weight1, self.bias1, padding=1))
    return torch.conv2d(hidden, self.weight2, self.bias2, padding=1)
)",
                                   image_description("image", 3, "out"), {},
                                   {{"weight1", {8, 3, 3, 3}, waves(8 * 3 * 9, 0.7f)},
                                    {"bias1", {8}, waves(8, 0.3f)},
                                    {"weight2", {3, 8, 3, 3}, waves(3 * 8 * 9, 1.1f)},
                                    {"bias2", {3}, waves(3, 0.5f)}});
    // Hidden layers of 640 KiB and 288 KiB: blocks large enough to be kept.
    const Tensor large{.shape = {1, 3, 128, 160}, .values = waves(3 * 128 * 160, 0.01f)};
    // The hidden layer has 8 channels of 4-byte floats: 8 x 96 x 96 x 4 = 294912 bytes, or 288
    // KiB, here and 8 x 128 x 160 x 4 = 655360 bytes, or 640 KiB, for `large`.
    const Tensor small{.shape = {1, 3, 96, 96}, .values = waves(3 * 96 * 96, 0.02f)};
    // Both references are computed without shared memory and before it exists, so nothing left
    // over in it can reach them.
    const Tensor expected_large = model.predict("image", large, "out").value();
    const Tensor expected_small = model.predict("image", small, "out").value();

    PredictionMemory memory;
    // The order covers a repeat of each shape, the step from large to small and the step back. A
    // buffer kept with the wrong size, or stale contents read as results, would show in one of
    // them.
    for (const Tensor* input : {&large, &large, &small, &large, &small, &small}) {
        const auto output = model.predict("image", *input, "out", memory);
        ASSERT_TRUE(output.ok()) << describe_error(output.error());
        // Exact equality, with no tolerance: sharing memory may change where the numbers are
        // stored but not the numbers.
        EXPECT_EQ(*output, input == &large ? expected_large : expected_small);
    }
    // After the move the new handle must work and the old one must stop the process by its
    // contract, which the two checks below test in turn.
    PredictionMemory moved = std::move(memory);
    EXPECT_EQ(model.predict("image", large, "out", moved).value(), expected_large);
    EXPECT_DEATH(
        (void)model.predict("image", large, "out", memory),
        contract_report("memory.pool_ != nullptr",
                        "prediction memory is used only while it has not been moved from"));
}

// The cache key is checked once per process, so each of these runs in a
// process of its own.
class CoreMLModelCacheKey : public CoreMLModelTest {
  protected:
    // The two packages have the same contents. What differs is the install.txt in the folder that
    // holds the installed one, so any difference in behaviour comes from that record.
    CoreMLModelCacheKey() {
        write_test_model(installed_, k_identity, image_description("image", 1, "out"));
        write_text_file(models_ / "identity" / "install.txt", "format 1\nid identity\n");
        write_test_model(loose_, k_identity, image_description("image", 1, "out"));
    }

    // The tests use the existence of the cache folder as their signal: a renewed key removes it, a
    // kept key leaves it. It therefore has to be filled before each load whose effect is checked.
    void fill_cache() { write_text_file(cache_ / "compiled.bin", "cached"); }

    // Runs `steps` in a process of its own; they answer the first problem.
    template <typename Steps>
    static void in_fresh_process(Steps steps) {
        // The child reports a problem on stderr and by exit code 1, since an assertion that failed
        // inside it would not reach the parent's test result. `std::_Exit` ends the child at once,
        // without running exit handlers or the destructors of static objects.
        EXPECT_EXIT(
            {
                const std::string problem = steps();
                if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
                std::_Exit(problem.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }

    // Answers a plain bool, because the steps run in the child process and report through their
    // returned text.
    bool loads(const std::filesystem::path& package) {
        return CoreMLModel::load(package, ComputeUnits::cpu_only, "").ok();
    }

    // Declared before `installed_`, whose initialiser reads it. `dir_` belongs to the base class
    // and is ready before either.
    std::filesystem::path models_ = dir_ / "models";
    std::filesystem::path installed_ = models_ / "identity" / "Identity.ptmodel";
    std::filesystem::path loose_ = dir_ / "loose" / "Identity.ptmodel";
    std::filesystem::path cache_ = dir_ / "caches" / "Palomir" / "model-cache";
};

TEST_F(CoreMLModelCacheKey, TheFirstInstalledLoadRenewsAStaleKeyAndLaterLoadsDoNotCheck) {
    in_fresh_process([&]() -> std::string {
        write_text_file(key_, "stale");
        fill_cache();
        // Outside an installed folder: no check.
        if (!loads(loose_)) return "the loose model did not load";
        // The loose model has to be loaded first. The check runs once per process, so after an
        // installed load an untouched key would prove nothing about loose models.
        if (!std::filesystem::exists(cache_) || read_text_file(key_) != "stale") {
            return "a model without an installation record checked the key";
        }
        if (!loads(installed_)) return "the installed model did not load";
        if (std::filesystem::exists(cache_)) return "the stale cache was kept";
        // Compares with a key computed afresh from the models folder, so the file must hold the
        // current key and not merely something other than "stale".
        if (read_text_file(key_) != detail::core_ml_cache_key(models_)) {
            return "the key was not renewed";
        }
        // Another installed model changes the key, but the check ran already.
        write_text_file(models_ / "other" / "install.txt", "format 1\nid other\n");
        // The first load removed the cache, so it is filled again to give a second check something
        // to remove.
        fill_cache();
        if (!loads(installed_)) return "the installed model did not load again";
        // The key on disk no longer fits the models folder, so a second check would have removed
        // the cache. That it is still there shows that the check did not run.
        if (!std::filesystem::exists(cache_)) return "the key was checked twice";
        return {};
    });
}

TEST_F(CoreMLModelCacheKey, AnUnchangedKeyKeepsTheCache) {
    in_fresh_process([&]() -> std::string {
        // Nothing has been loaded or cached yet in this test, so the folder of the key file is
        // made here first.
        std::filesystem::create_directories(key_.parent_path());
        // Computed after the fixture has installed its model and with nothing installed since, so
        // the load finds the same key and has no cause to drop the cache.
        write_text_file(key_, detail::core_ml_cache_key(models_));
        fill_cache();
        if (!loads(installed_)) return "the installed model did not load";
        if (!std::filesystem::exists(cache_)) return "the cache was removed";
        return {};
    });
}

}  // namespace
}  // namespace palomir::ai
