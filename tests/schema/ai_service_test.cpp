// The AI service's schema: its methods, the model record whose name is numbered
// out of order, the built-in model catalogue, and the optional parts of a mask
// instance.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/ai_service.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

using testing::MethodRow;

// PrecomputeBakedResults only fills caches, so a read-only host serves it.
const MethodRow k_ai_methods[] = {
    {"ListModels", v1::METHOD_ACCESS_READ},
    {"InstallModels", v1::METHOD_ACCESS_WRITE},
    {"RemoveModels", v1::METHOD_ACCESS_WRITE},
    {"ComputeMask", v1::METHOD_ACCESS_READ},
    {"PrecomputeBakedResults", v1::METHOD_ACCESS_READ},
};

TEST(AIService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const auto* service = testing::service("AIService");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->file()->name(), "palomir/v1/ai_service.proto");
    testing::expect_methods(*service, k_ai_methods);
}

TEST(AIServiceFile, DeclaresItsImportsMessagesAndEnumerationsInOrder) {
    const auto* file = testing::schema_file("ai_service");
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(
        testing::import_names(*file),
        (std::vector<std::string>{"palomir/v1/catalog_service.proto", "palomir/v1/document.proto",
                                  "palomir/v1/method_options.proto", "palomir/v1/render.proto"}));

    EXPECT_EQ(testing::message_names(*file),
              (std::vector<std::string>{
                  "Model", "ListModelsRequest", "ListModelsResponse", "InstallModelsRequest",
                  "InstallModelsResponse", "RemoveModelsRequest", "RemoveModelsResponse",
                  "ComputeMaskRequest", "SourceRect", "MaskInstance", "ComputeMaskResponse",
                  "PrecomputeBakedResultsRequest", "PrecomputeBakedResultsResponse"}));

    EXPECT_EQ(testing::enumeration_names(*file),
              (std::vector<std::string>{"ModelTask", "ModelBackend", "ModelBlocker"}));
}

// `name` is declared second but numbered 8: the numbers bind the wire, the
// declaration order the generated code and the JSON.
TEST(Model, DeclaresNameSecondWithNumberEight) {
    const auto* type = testing::message("Model");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(
        testing::field_names(*type),
        (std::vector<std::string>{"model_id", "name", "version", "task", "backend", "installed",
                                  "download_bytes", "memory_estimate_bytes", "blocker"}));
    std::vector<int> numbers;
    for (int i = 0; i < type->field_count(); ++i) numbers.push_back(type->field(i)->number());
    EXPECT_EQ(numbers, (std::vector<int>{1, 8, 2, 3, 4, 5, 6, 7, 9}));

    v1::Model model;
    model.set_model_id("a");
    model.set_name("b");
    model.set_version(1);
    // On the wire the fields follow their numbers, so the name comes last.
    EXPECT_EQ(model.SerializeAsString(), std::string("\x0a\x01"
                                                     "a"
                                                     "\x10\x01"
                                                     "\x42\x01"
                                                     "b",
                                                     8));
}

// Byte counts are 64-bit and so print as quoted text.
TEST(Model, PrintsByteCountsAsQuotedText) {
    v1::Model model;
    model.set_model_id("big-lama");
    model.set_name("LaMa");
    model.set_version(1);
    model.set_task(v1::MODEL_TASK_INPAINT);
    model.set_backend(v1::MODEL_BACKEND_COREML);
    model.set_memory_estimate_bytes(2115585080);
    EXPECT_EQ(testing::to_api_json(model),
              R"({"modelId":"big-lama","name":"LaMa","version":1,"task":"MODEL_TASK_INPAINT",)"
              R"("backend":"MODEL_BACKEND_COREML","installed":false,"downloadBytes":"0",)"
              R"("memoryEstimateBytes":"2115585080","blocker":"MODEL_BLOCKER_NONE"})");
}

// What keeps a model from being installed is told by name, none by default.
TEST(Model, NamesWhatKeepsItFromBeingInstalled) {
    v1::Model model;
    EXPECT_EQ(model.blocker(), v1::MODEL_BLOCKER_NONE);
    model.set_blocker(v1::MODEL_BLOCKER_NO_SELF_TEST);
    EXPECT_NE(testing::to_api_json(model).find(R"("blocker":"MODEL_BLOCKER_NO_SELF_TEST")"),
              std::string::npos);
}

class ModelCatalogue : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing::read_data_file("models.json", &catalogue_)); }

    v1::ListModelsResponse catalogue_;
};

TEST_F(ModelCatalogue, ListsEightModelsInByteOrderOfTheirIdentifiers) {
    ASSERT_EQ(catalogue_.models_size(), 8);
    EXPECT_EQ(catalogue_.models(0).model_id(), "big-lama");
    EXPECT_EQ(catalogue_.models(1).model_id(), "detr-resnet-50");
    EXPECT_EQ(catalogue_.models(7).model_id(), "vision-person-instances");
    for (int i = 1; i < catalogue_.models_size(); ++i) {
        EXPECT_LT(catalogue_.models(i - 1).model_id(), catalogue_.models(i).model_id());
    }
}

TEST_F(ModelCatalogue, EveryEntryHasATaskABackendAndVersionOne) {
    int vision = 0;
    for (const auto& model : catalogue_.models()) {
        EXPECT_FALSE(model.name().empty()) << model.model_id();
        EXPECT_NE(model.task(), v1::MODEL_TASK_UNSPECIFIED) << model.model_id();
        // No built-in model works on raw sensor data.
        EXPECT_NE(model.task(), v1::MODEL_TASK_DENOISE_RAW) << model.model_id();
        EXPECT_NE(model.backend(), v1::MODEL_BACKEND_UNSPECIFIED) << model.model_id();
        EXPECT_EQ(model.version(), 1u) << model.model_id();
        EXPECT_GT(model.memory_estimate_bytes(), 0u) << model.model_id();
        if (model.backend() == v1::MODEL_BACKEND_VISION) ++vision;
    }
    EXPECT_EQ(vision, 2);
}

// The models the program carries are the two instance segmentations; their
// name says what they do.
TEST_F(ModelCatalogue, CarriedModelsAreTheSegmentations) {
    for (const auto& model : catalogue_.models()) {
        if (model.backend() != v1::MODEL_BACKEND_VISION) continue;
        EXPECT_EQ(model.name(), "Segmentation") << model.model_id();
        EXPECT_TRUE(model.task() == v1::MODEL_TASK_SEGMENTATION_SUBJECT ||
                    model.task() == v1::MODEL_TASK_SEGMENTATION_PERSON)
            << model.model_id();
    }
}

// Sky and ground masks need the one scene model, which must be installed first.
TEST_F(ModelCatalogue, ScenesComeFromAnInstallableModel) {
    int scene_models = 0;
    for (const auto& model : catalogue_.models()) {
        if (model.task() != v1::MODEL_TASK_SEGMENTATION_SCENE) continue;
        ++scene_models;
        EXPECT_EQ(model.model_id(), "upernet-convnext-tiny-scene");
        EXPECT_EQ(model.backend(), v1::MODEL_BACKEND_COREML);
        EXPECT_EQ(model.memory_estimate_bytes(), 634143680u);
    }
    EXPECT_EQ(scene_models, 1);
}

// Bounds and point are messages with presence: an instance that owns no pixel
// prints without them, while a present rectangle at the origin prints its zeros.
TEST(MaskInstance, PrintsBoundsAndPointOnlyWhenPresent) {
    v1::MaskInstance empty;
    EXPECT_EQ(testing::to_api_json(empty), R"({"coverage":0,"image":""})");

    v1::MaskInstance found;
    found.set_coverage(0.25);
    found.mutable_bounds()->set_right(0.5);
    found.mutable_bounds()->set_bottom(1);
    found.mutable_point()->set_x(0.25);
    found.mutable_point()->set_y(0.5);
    found.set_image(std::string("\x89PNG", 4));
    EXPECT_EQ(testing::to_api_json(found),
              R"({"coverage":0.25,"bounds":{"left":0,"top":0,"right":0.5,"bottom":1},)"
              R"("point":{"x":0.25,"y":0.5},"image":"iVBORw=="})");

    v1::MaskInstance read;
    ASSERT_TRUE(testing::from_strict_json(R"({"coverage":0.1,"bounds":{}})", &read));
    EXPECT_TRUE(read.has_bounds());
    EXPECT_FALSE(read.has_point());
}

}  // namespace
}  // namespace palomir
