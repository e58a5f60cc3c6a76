// The pending notice over the real library: a photo whose document needs a
// machine-learning model that the store lacks shows a row naming the
// adjustment in words; a model that this build cannot install (no catalogue
// model can be checked here) is told so plainly on the row, with no download
// that would only be refused, and the photo still renders.

#include <QPushButton>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/viewport/pending_notice.hpp"
#include "palomir/v1/error_code.pb.h"
#include "viewport_backend_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using palomir::testing::runUntil;

class PendingNoticeOverTheBackend : public ViewportOverTheBackend {
  protected:
    explicit PendingNoticeOverTheBackend(std::optional<QUrl> modelSource = std::nullopt)
        : ViewportOverTheBackend(std::move(modelSource)) {}

    void TearDown() override {
        view.reset();
        if (model) model->services().setAIModels(nullptr);
        models.reset();
        ViewportOverTheBackend::TearDown();
    }

    // Turns the machine-learning denoise on and waits for its row: the
    // model id it misses, or none.
    std::optional<std::string> needModel() {
        models = std::make_unique<client::ModelsModel>(real.host(), *real.backend().events());
        if (!runUntil([&] { return !models->models().empty(); }, kGenerous)) return std::nullopt;
        // Heard before the notice hears it (the notice takes the report).
        QObject::connect(models.get(), &client::ModelsModel::failureChanged, [this] {
            if (models->failure() && !reported) reported = models->failure()->code;
        });
        model->services().setAIModels(models.get());
        v1::ParameterValue ai;
        ai.set_enumeration("ai");
        v1::ParameterValue amount;
        amount.set_number(50);
        model->apply({{"denoise", "method", ai}, {"denoise", "ai_amount", amount}},
                     style::ChangePhase::ended);
        model->setAdjustment("denoise", true);
        PendingNotice& notice = *view->pendingNotice();
        std::optional<std::string> missing;
        runUntil(
            [&] {
                for (const PendingLine& line : notice.lines()) {
                    const v1::PendingStage& first = line.first();
                    if (first.has_failure() &&
                        first.failure().code() == v1::ERROR_CODE_MODEL_NOT_INSTALLED) {
                        missing = first.model_id();
                    }
                }
                return missing.has_value();
            },
            kGenerous);
        // The row has come in.
        viewClock.advance(std::chrono::seconds(1));
        return missing;
    }

    std::unique_ptr<client::ModelsModel> models;
    // The code of the first failure the models model reported since the click.
    std::optional<int> reported;
};

// The AI denoise of a high-ISO photo before its model can be had: the photo
// renders (without the model's change), and the row says why the model is
// missing instead of offering a download that would be refused.
TEST_F(PendingNoticeOverTheBackend, AModelThatCannotBeHadIsToldOnTheRowWithoutADownload) {
    SHOW_PHOTO_OR_SKIP();
    const std::optional<std::string> id = needModel();
    ASSERT_TRUE(id.has_value()) << "no row missing a model";
    EXPECT_EQ(*id, "scunet-color-real");
    const PendingNotice& notice = *view->pendingNotice();
    EXPECT_TRUE(notice.isVisible());
    ASSERT_FALSE(notice.rowTexts().empty());
    const v1::Model* scunet = nullptr;
    for (const v1::Model& listed : models->models())
        if (listed.model_id() == *id) scunet = &listed;
    ASSERT_NE(scunet, nullptr);
    const std::optional<QString> why = modelUnavailableText(*scunet);
    ASSERT_TRUE(why.has_value());
    bool told = false;
    for (const QString& text : notice.rowTexts()) {
        EXPECT_FALSE(text.contains(QStringLiteral("adjustment.")))
            << "a raw key: " << text.toStdString();
        EXPECT_TRUE(text.contains(client::Strings::launch().text(
            client::label(*model->catalogue().layout().adjustment("denoise")))))
            << text.toStdString();
        told = told || text.contains(*why);
    }
    EXPECT_TRUE(told) << "the row says why the model is missing";
    EXPECT_EQ(notice.downloadButton(*id), nullptr) << "no download that would be refused";
    EXPECT_TRUE(model->renderViewport().frame().has_value()) << "the photo still renders";
    EXPECT_EQ(models->isInstalled(*id), false);
    saveGrounds(QStringLiteral("develop-backend-pending-model-unavailable"));
}

}  // namespace
}  // namespace palomir::develop::testing
