/*
 * Checks which AI models an edit document needs, and that an engine created without a model store
 * refuses each of them. Both tests use one document that asks for models through denoising, super
 * resolution, retouching and local selections. models_read gives the manifests in order of first
 * need, and check_models must report its errors in that same order.
 */
#include "palomir/engine/models_read.hpp"

#include <gtest/gtest.h>

#include <string>

#include "palomir/engine/engine.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

std::vector<std::string> ids_of(const std::vector<const ai::ModelManifest*>& models) {
    std::vector<std::string> ids;
    // Copies the identifiers into strings, so that a failed comparison prints readable names.
    for (const ai::ModelManifest* model : models) ids.emplace_back(model->id);
    return ids;
}

document::EditDocument document_using_models() {
    const Source source = palomir::testing::sized_picture(60, 40);
    document::EditDocument document = palomir::testing::default_document_of(source);
    palomir::testing::set_value(document, "denoise", "method", std::string("ai"));
    palomir::testing::set_value(document, "denoise", "ai_amount", 50.0);
    // The setting's value is spelled with underscores, while the manifest's identifier is
    // "swinir-real-x2".
    palomir::testing::set_value(document, "super_resolution", "model",
                                std::string("swinir_real_x2"));
    document::RetouchSpot removal;
    removal.id = "r1";
    removal.mode = document::RetouchMode::remove;
    removal.opacity = 100.0;
    removal.shape = document::RetouchEllipse{{0.5, 0.5}, 0.1, 0.1, 0.0};
    // A second removal spot needs the same model as the first, so "big-lama" must still be listed
    // once.
    document::RetouchSpot second = removal;
    second.id = "r2";
    document.set_retouch_spots({removal, second});
    document::LocalAdjustment people;
    people.id = "people";
    people.amount = 100.0;
    people.settings = {{"exposure", 1.0}};
    // Two selection parts in one adjustment need two different models, person before sky, and the
    // expected list keeps that order.
    people.selection.parts = {{document::AiSelection{document::AiSelectionTask::person, {}},
                               document::SelectionMode::add, false},
                              {document::AiSelection{document::AiSelectionTask::sky, {}},
                               document::SelectionMode::add, false}};
    document::LocalAdjustment idle = people;
    idle.id = "idle";
    idle.selection.parts = {{document::AiSelection{document::AiSelectionTask::subject, {}},
                             document::SelectionMode::add, false}};
    // The copy asks for a subject selection but is switched off, so it must add no model. Were
    // disabled adjustments counted, the list would gain an entry or change its order unless the
    // subject model were already in it.
    idle.enabled = false;
    document.set_local_adjustments({people, idle});
    return document;
}

TEST(ModelsRead, EachModelOnceInTheOrderOfFirstNeed) {
    EXPECT_EQ(ids_of(models_read(document_using_models())),
              (std::vector<std::string>{"scunet-color-real", "swinir-real-x2", "big-lama",
                                        "vision-person-instances", "upernet-convnext-tiny-scene"}));
    // A default document needs no model, so the list is empty.
    const Source source = palomir::testing::sized_picture(60, 40);
    EXPECT_TRUE(models_read(palomir::testing::default_document_of(source)).empty());
}

TEST(CheckModels, WithoutAModelStoreEveryDownloadedModelIsRefused) {
    // No model store is set in these options, which is the condition under test.
    EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.budgets = memory_budgets(std::uint64_t{1} << 30);
    options.render_options.tile_size = 256;
    Result<std::unique_ptr<Engine>> engine = Engine::create(options);
    ASSERT_TRUE(engine.ok()) << describe_error(engine.error());
    const Source source = palomir::testing::sized_picture(60, 40);
    // An empty list means that nothing is refused: a document without AI edits passes even when no
    // model is installed.
    EXPECT_TRUE(
        engine.value()->check_models(palomir::testing::default_document_of(source)).empty());

    const std::vector<Error> refusals = engine.value()->check_models(document_using_models());
    std::vector<std::string> refused;
    // Each refusal names its model in the "model_id" detail, so a caller can tell which one to
    // install without parsing the message.
    for (const Error& refusal : refusals) {
        EXPECT_EQ(refusal.code(), ErrorCode::model_not_installed);
        refused.push_back(palomir::testing::text_detail(refusal, "model_id"));
    }
    // A carried model runs from the program's own copy of its package, which
    // the tests' program does not have.
    EXPECT_EQ(refused,
              (std::vector<std::string>{"scunet-color-real", "swinir-real-x2", "big-lama",
                                        "vision-person-instances", "upernet-convnext-tiny-scene"}));
}

}  // namespace
}  // namespace palomir::engine
