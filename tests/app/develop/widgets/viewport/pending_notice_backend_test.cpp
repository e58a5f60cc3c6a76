// The pending notice over the real library: a photo whose document needs a
// machine-learning model that the store lacks shows a row offering its
// download; the backend refuses the download, at once without a model
// source, else by the install job's failed item, and the row shows that
// failure, never a success. The row names the adjustment in words.

#include <QPushButton>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/pending_notice.hpp"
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
        if (model) model->setAIModels(nullptr);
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
        model->setAIModels(models.get());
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
                        first.failure().code() == v1::ERROR_CODE_MODEL_NOT_INSTALLED &&
                        notice.downloadButton(first.model_id())) {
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

    // Clicks the row's download and waits for the refusal on the row: the
    // code the models model reported.
    std::optional<int> downloadRefused(const std::string& id) {
        PendingNotice& notice = *view->pendingNotice();
        reported.reset();
        QTest::mouseClick(notice.downloadButton(id), Qt::LeftButton);
        const bool refused =
            runUntil([&] { return notice.refusal(id).has_value() && models->installing().empty(); },
                     kGenerous);
        if (!refused) return std::nullopt;
        return reported;
    }

    std::unique_ptr<client::ModelsModel> models;
    // The code of the first failure the models model reported since the click.
    std::optional<int> reported;
};

// The row holds the refusal's text and offers the download again.
void expectRefusalShown(const PendingNotice& notice, const std::string& id) {
    const std::optional<QString> refusal = notice.refusal(id);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_FALSE(refusal->isEmpty());
    bool shown = false;
    for (const QString& text : notice.rowTexts()) shown = shown || text.contains(*refusal);
    EXPECT_TRUE(shown) << "the failure shows on the row";
    EXPECT_NE(notice.downloadButton(id), nullptr);
}

TEST_F(PendingNoticeOverTheBackend, WithoutAModelSourceTheDownloadIsRefusedAtOnce) {
    SHOW_PHOTO_OR_SKIP();
    const std::optional<std::string> id = needModel();
    ASSERT_TRUE(id.has_value()) << "no row missing a model";
    const PendingNotice& notice = *view->pendingNotice();
    EXPECT_TRUE(notice.isVisible());
    ASSERT_FALSE(notice.rowTexts().empty());
    for (const QString& text : notice.rowTexts()) {
        EXPECT_FALSE(text.contains(QStringLiteral("adjustment.")))
            << "a raw key: " << text.toStdString();
        EXPECT_TRUE(text.contains(
            client::Strings::launch().text(client::label(*model->layout().adjustment("denoise")))))
            << text.toStdString();
    }
    saveGrounds(QStringLiteral("develop-backend-pending-needs-model"));

    const std::optional<int> code = downloadRefused(*id);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, v1::ERROR_CODE_INVALID_ARGUMENT);
    expectRefusalShown(notice, *id);
    EXPECT_EQ(models->isInstalled(*id), false);
    saveGrounds(QStringLiteral("develop-backend-pending-refused"));
}

class PendingNoticeWithAModelSource : public PendingNoticeOverTheBackend {
  protected:
    // Never reached: the catalogue holds no checksums, so nothing is fetched.
    PendingNoticeWithAModelSource()
        : PendingNoticeOverTheBackend(QUrl(QStringLiteral("https://models.invalid/palomir"))) {}
};

TEST_F(PendingNoticeWithAModelSource, TheInstallJobsFailedItemShowsOnTheRow) {
    SHOW_PHOTO_OR_SKIP();
    const std::optional<std::string> id = needModel();
    ASSERT_TRUE(id.has_value()) << "no row missing a model";
    const std::optional<int> code = downloadRefused(*id);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED);
    expectRefusalShown(*view->pendingNotice(), *id);
    EXPECT_EQ(models->isInstalled(*id), false) << "never a success";
}

}  // namespace
}  // namespace palomir::develop::testing
