// The removal confirmation over a real catalog: the card's texts, keeping by
// Return, Escape and the keep button, and a confirmed removal that deletes
// only the files below the copies folder.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "imported_library.hpp"
#include "library_scene.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/library/removal_confirmation.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;

// Shows the confirmation in a real window over an imported library and drives it through the
// model's removals. A request sets a pending removal, which brings up a card in the window's sheet
// presenter; the tests answer with keys, clicks or a dismissal and then check the pending removal,
// selection, catalog and files. Asking and removing finish later and are awaited with runUntil,
// while the closing of the sheet is checked at once.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search covers nested children too, so the size of the list also shows whether the card has a
// label too many.
QStringList texts(const QWidget* card) {
    QStringList found;
    for (const QLabel* label : card->findChildren<QLabel*>()) found.append(label->text());
    return found;
}

class RemovalConfirmationRealTest : public testing::ImportedLibrary {
  protected:
    void SetUp() override {
        ImportedLibrary::SetUp();
        // A failed ASSERT in the base only returns from the base's SetUp, so without this check
        // the code below would go on with a library that is not ready.
        if (HasFatalFailure()) return;
        scene_ = std::make_unique<testing::Scene>();
        scene_->root.resize(640, 420);
        // The layout belongs to the root and gives it both widgets as children, so they go with
        // the scene and the raw pointers need no delete.
        auto* column = new QVBoxLayout(&scene_->root);
        screen_ = new QWidget;
        strip_ = new QWidget;
        column->addWidget(screen_);
        column->addWidget(strip_);
        RemovalConfirmation::apply(screen_, *model_);
        RemovalConfirmation::apply(strip_, *model_);
        scene_->root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene_->root));
    }

    void TearDown() override {
        // The widgets were given the model, so they go before the base takes down the library.
        scene_.reset();
        ImportedLibrary::TearDown();
    }

    design::SheetPresenter* sheets() { return design::SheetPresenter::of(&scene_->root); }
    design::ConfirmationCard* card() {
        // Gives null both when no card is up and when the sheet shows some other kind of card.
        return qobject_cast<design::ConfirmationCard*>(sheets()->card());
    }

    // Asks for the removal as the menu does and waits for its card.
    design::ConfirmationCard* ask(const std::optional<QString>& only) {
        // An id asks for that one photo; nullopt asks for the selection.
        model_->removals().askToRemove(only);
        // The model's removal and the card are both awaited, as one may come before the other. A
        // timeout is recorded but does not stop the test, so callers check the result for null.
        EXPECT_TRUE(runUntil(
            [&] { return model_->removals().removal().has_value() && card() != nullptr; }, 2min));
        palomir::testing::runPending();
        return card();
    }

    std::unique_ptr<testing::Scene> scene_;
    QWidget* screen_ = nullptr;
    QWidget* strip_ = nullptr;
};

TEST_F(RemovalConfirmationRealTest, TheCardTellsTheCountAndTheCopiesWhoseFilesGo) {
    // Without a warning the card must have one label fewer, and a null shot saves no picture.
    struct Case {
        LibraryModel::Removal removal;
        QString title;
        std::optional<QString> warning;
        QString action;
        const char* shot;
    };
    // The three cases cover no copies, several copies and a single one, where the warning turns to
    // the singular and the button still names the deletion.
    const std::vector<Case> cases = {
        {{id("t1.jpg"), 1, 0},
         "Remove 1 photo from the library?",
         std::nullopt,
         "Remove",
         "removal-card"},
        {{std::nullopt, 12, 3},
         "Remove 12 photos from the library?",
         "3 photos lie in the copies folder: their files will be deleted.",
         "Remove and Delete Files",
         "removal-card-copies"},
        {{std::nullopt, 2, 1},
         "Remove 2 photos from the library?",
         "1 photo lies in the copies folder: its file will be deleted.",
         "Remove and Delete Files",
         nullptr},
    };
    for (const Case& c : cases) {
        // Setting the removal directly skips the asking, so the counts need not match the catalog:
        // 12 photos are announced over a library of five.
        model_->removals().setRemoval(c.removal);
        palomir::testing::runPending();
        design::ConfirmationCard* shown = card();
        ASSERT_NE(shown, nullptr);
        const QStringList labels = texts(shown);
        EXPECT_TRUE(labels.contains(c.title)) << labels.join(" | ").toStdString();
        EXPECT_TRUE(
            labels.contains("The photos leave the catalog with their edits and virtual copies. "
                            "Files outside the copies folder stay on disk."));
        // Title and explanation make two labels, the warning a third.
        EXPECT_EQ(labels.size(), c.warning ? 3 : 2);
        if (c.warning) {
            EXPECT_TRUE(labels.contains(*c.warning)) << labels.join(" | ").toStdString();
        }
        EXPECT_EQ(shown->actionButton()->text(), c.action);
        EXPECT_EQ(shown->keepButton()->text(), "Cancel");
        EXPECT_TRUE(shown->keepButton()->isDefault());
        if (c.shot) {
            for (const style::Ground ground : style::kAllGrounds) {
                scene_->context->setGroundAndBackdrop(ground, style::Backdrop::matching);
                palomir::testing::runPending();
                testing::saveShot(scene_->root,
                                  QString(c.shot) + "-" + testing::groundName(ground));
            }
            // Puts the night ground back so that the next case does not start on the last ground
            // of this loop.
            scene_->context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        }
    }
    model_->removals().setRemoval(std::nullopt);
    palomir::testing::runPending();
    EXPECT_FALSE(sheets()->isSheetShown());
}

TEST_F(RemovalConfirmationRealTest, ReturnEscapeAndKeepRemoveNothing) {
    const QString t1 = id("t1.jpg"), t2 = id("t2.jpg");
    const PhotoSelection selection = selecting({t1, t2});
    // Every round asks for this same selection, so it must survive each refusal for the count to
    // be 2 again.
    model_->selection().setSelection(selection);
    for (const char* how : {"return", "escape", "keep"}) {
        design::ConfirmationCard* shown = ask(std::nullopt);
        ASSERT_NE(shown, nullptr) << how;
        EXPECT_EQ(model_->removals().removal()->count, 2);
        // One card for the removal, though two views carry a confirmation.
        int visible = 0;
        // Hidden cards are found as well, so only the visible ones are counted.
        for (const auto* any : scene_->root.findChildren<design::ConfirmationCard*>())
            visible += any->isVisible();
        EXPECT_EQ(visible, 1) << how;
        QWidget* scrim = scene_->root.findChild<QWidget*>("sheetScrim");
        ASSERT_NE(scrim, nullptr);
        if (std::string(how) == "return")
            QTest::keyClick(scrim, Qt::Key_Return);
        else if (std::string(how) == "escape")
            QTest::keyClick(scrim, Qt::Key_Escape);
        else
            QTest::mouseClick(shown->keepButton(), Qt::LeftButton);
        EXPECT_FALSE(model_->removals().removal().has_value()) << how;
        EXPECT_FALSE(sheets()->isSheetShown()) << how;
        EXPECT_EQ(model_->selection().value(), selection) << how;
    }
    // Nothing left the catalog.
    runUntil([] { return false; }, 300ms);
    // The wait above has a condition that is never met: it just runs events for 300 ms, so that a
    // removal started by mistake has time to show.
    EXPECT_EQ(listed().size(), 5u);
    EXPECT_EQ(model_->pages().photos().size(), 5u);
}

TEST_F(RemovalConfirmationRealTest, ConfirmingRemovesThePhotosAndDeletesOnlyCopies) {
    const QString t2 = id("t2.jpg"), c1 = id("c1.jpg");
    const std::string kept = contents(files_[1]);
    // An unreadable file also reads as empty, and the comparison at the end would then prove
    // nothing.
    ASSERT_FALSE(kept.empty());
    // The hidden screen presents nothing; the visible strip does.
    screen_->hide();
    // One photo outside the copies folder and one inside, so the card must report a single copy.
    model_->selection().setSelection(selecting({t2, c1}));
    design::ConfirmationCard* shown = ask(std::nullopt);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(model_->removals().removal()->copies, 1);
    EXPECT_EQ(shown->actionButton()->text(), "Remove and Delete Files");
    QTest::mouseClick(shown->actionButton(), Qt::LeftButton);
    // The sheet closes at once; the removal runs on.
    EXPECT_FALSE(model_->removals().removal().has_value());
    EXPECT_FALSE(sheets()->isSheetShown());
    EXPECT_EQ(model_->selection().value(), PhotoSelection());
    ASSERT_TRUE(runUntil(
        [&] {
            const std::vector<std::string> ids = listed();
            // Five less two leaves three; the ids are checked too, since the size alone would also
            // fit if the wrong photos had gone.
            return ids.size() == 3 &&
                   std::find(ids.begin(), ids.end(), t2.toStdString()) == ids.end() &&
                   std::find(ids.begin(), ids.end(), c1.toStdString()) == ids.end();
        },
        2min));
    // The file has its own wait because it may still exist when the catalog has already dropped
    // the photo.
    EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(files_[4]); }, 2min))
        << "the copy's file goes";
    EXPECT_EQ(contents(files_[1]), kept) << "a photo outside the copies folder keeps its file";
    // This includes the file of t2, which has left the catalog but lies outside the copies folder.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(std::filesystem::exists(files_[i])) << i;
    EXPECT_FALSE(model_->failure().has_value());
}

TEST_F(RemovalConfirmationRealTest, ASystemDismissalKeepsThePhotos) {
    const QString t3 = id("t3.jpg");
    // Nothing is selected here: the id alone names the photo, and the removal carries it in its
    // only field.
    ASSERT_NE(ask(t3), nullptr);
    EXPECT_EQ(model_->removals().removal()->only, t3);
    // Another sheet takes the window's presenter.
    sheets()->dismiss();
    // Closing the sheet without any button counts as keeping, so no pending removal may stay
    // behind in the model.
    EXPECT_FALSE(model_->removals().removal().has_value());
    runUntil([] { return false; }, 300ms);
    EXPECT_EQ(listed().size(), 5u);
}

}  // namespace
}  // namespace palomir::library
