// The library's notices: the arrival notice's text and dismiss button, the
// empty library's import button in its fixed colours on every ground, the
// nothing-shown message for each lens, the missing-photos card and its
// confirmation, grabs of each by day and by night; and the missing-photos
// flow end to end over a real catalog whose files the test deletes.

#include "palomir/library/library_notices.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <filesystem>

#include "event_loop.hpp"
#include "imported_library.hpp"
#include "library_scene.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/v1/error_code.pb.h"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;

// Shows the library's notices one at a time in a scene, clicks their real buttons, and checks
// texts, colours and how often the callbacks ran. placed() hands a notice to the scene, which then
// owns it, and labels() gathers the text of all labels below a widget, hidden ones included.
// Expected texts come from the same viewString lookup the views are held to, so wording can change
// without touching the tests. The last test swaps the counting callback for one that asks a real
// model to remove photos, and waits for the catalog to follow.
QStringList labels(const QWidget* widget) {
    QStringList found;
    for (const QLabel* label : widget->findChildren<QLabel*>()) found << label->text();
    return found;
}

// A scene of `ground` with the widget placed at its size hint, and shown.
template <typename W>
W* placed(testing::Scene& scene, W* widget, QSize area = QSize(520, 200)) {
    scene.root.resize(area);
    // The widget joins the root before the root is shown, because a child added to a window that
    // is already visible stays hidden until it is shown itself.
    widget->setParent(&scene.root);
    const QSize hint = widget->sizeHint();
    // The widget is centred: a hint 320 wide in an area of 520 starts at x = 100.
    widget->setGeometry((area.width() - hint.width()) / 2, (area.height() - hint.height()) / 2,
                        hint.width(), hint.height());
    scene.root.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    return widget;
}

TEST(LibrarySymbols, EveryNameTheViewsDrawResolves) {
    // Symbols are looked up by name at run time, so a misspelt name would compile and come to
    // light only when drawn.
    for (const char* name :
         {"photo.badge.plus", "xmark", "questionmark.folder", "externaldrive.badge.xmark",
          "square.and.arrow.down", "exclamationmark.triangle"})
        EXPECT_TRUE(style::SymbolCatalog::contains(name)) << name;
}

TEST(ArrivalNotice, TextsForOneAndManyAndADismissOnce) {
    // One and a thousand cover the singular and the plural form of the text.
    for (std::int64_t count : {1, 1000}) {
        testing::Scene scene;
        int dismissed = 0;
        auto* notice = placed(scene, new ArrivalNotice(count, [&] { ++dismissed; }));
        EXPECT_EQ(notice->text(), viewString("library.arrived %lld", {count}));
        EXPECT_EQ(notice->dismissButton()->help(), viewString("library.notice.dismiss"));
        EXPECT_EQ(notice->dismissButton()->side(), 22);
        QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
        EXPECT_EQ(dismissed, 1);
    }
    // The numbers are stripped before comparing; otherwise 1 and 1000 alone would make the texts
    // differ, even if both used the same words.
    EXPECT_NE(viewString("library.arrived %lld", {std::int64_t(1)}).remove("1"),
              viewString("library.arrived %lld", {std::int64_t(1000)}).remove("1000"));
}

// Makes a result with three arrivals, one duplicate and `failures` failed files. The notice
// therefore has 1 + failures detail lines: 3 for two failures and 21 for twenty.
ImportResult problems(int failures) {
    ImportResult result;
    result.arrived = 3;
    result.duplicates.push_back(
        {QStringLiteral("/p/Second/again.jpg"), QStringLiteral("/p/First/good.jpg")});
    for (int i = 0; i < failures; ++i)
        result.failures.push_back(
            {QStringLiteral("/p/Second/cut%1.nef").arg(i),
             client::PalomirError(palomir::v1::ERROR_CODE_DECODE_FAILED, "cut short")});
    return result;
}

TEST(ImportNotice, TellsTheCountsAndOnAskingWhichFilesAndWhy) {
    testing::Scene scene;
    int dismissed = 0;
    auto* notice =
        placed(scene, new ImportNotice(problems(2), [&] { ++dismissed; }), QSize(900, 300));
    // The three counts appear in a fixed order, with a middle dot between them.
    EXPECT_EQ(notice->summary(),
              viewString("library.import.arrived %lld", {std::int64_t(3)}) + " \u00B7 " +
                  viewString("library.import.duplicates %lld", {std::int64_t(1)}) + " \u00B7 " +
                  viewString("library.import.failed %lld", {std::int64_t(2)}));
    // The reason is built from the error code alone, without the "cut short" message that
    // problems() adds. The lines match only if the notice explains the code and keeps the raw
    // message out.
    const QString reason =
        client::localizedText(client::PalomirError(palomir::v1::ERROR_CODE_DECODE_FAILED))
            .resolved();
    // Duplicates come before failures. The refused file is given by its name only, while the photo
    // it repeats keeps its full path, so that it can be found.
    EXPECT_EQ(
        notice->detailLines(),
        QStringList(
            {viewString("library.import.duplicateOf %@ %@",
                        {QStringLiteral("again.jpg"), QStringLiteral("/p/First/good.jpg")}),
             viewString("library.import.failedBecause %@ %@", {QStringLiteral("cut0.nef"), reason}),
             viewString("library.import.failedBecause %@ %@",
                        {QStringLiteral("cut1.nef"), reason})}));
    // The button is absent, not just hidden, when there is nothing to detail, so it is checked
    // before it is clicked.
    ASSERT_NE(notice->detailsButton(), nullptr);
    EXPECT_FALSE(notice->showsDetails());
    // The closed height is kept to compare with the height once the list is open.
    const int closed = notice->sizeHint().height();
    QTest::mouseClick(notice->detailsButton(), Qt::LeftButton);
    EXPECT_TRUE(notice->showsDetails());
    EXPECT_GT(notice->sizeHint().height(), closed) << "the list makes room";
    for (const QString& line : notice->detailLines())
        EXPECT_TRUE(labels(notice).contains(line)) << line.toStdString();
    // placed() sized the notice for its closed state and no layout here resizes it, so it gets its
    // new hint before the grab.
    notice->setGeometry(QRect(QPoint(10, 10), notice->sizeHint()));
    testing::saveShot(scene.root, "notice-import-details");
    QTest::mouseClick(notice->detailsButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->showsDetails());
    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

TEST(ImportNotice, AnImportWithoutProblemsHasNoDetailsAndALongListEndsWithTheRest) {
    testing::Scene plain;
    // With no duplicates or failures the summary is the arrival count alone, with no separator,
    // and no details button is made.
    ImportResult arrived;
    arrived.arrived = 1;
    auto* notice = placed(plain, new ImportNotice(arrived, [] {}));
    EXPECT_EQ(notice->summary(), viewString("library.import.arrived %lld", {std::int64_t(1)}));
    EXPECT_EQ(notice->detailsButton(), nullptr);

    testing::Scene many;
    auto* crowded = placed(many, new ImportNotice(problems(20), [] {}), QSize(900, 600));
    // Twenty failures and one duplicate make 21 lines, which must be more than kShownItems for the
    // cut to be seen.
    ASSERT_EQ(crowded->detailLines().size(), 21);
    QTest::mouseClick(crowded->detailsButton(), Qt::LeftButton);
    const QStringList shown = labels(crowded);
    // These two lines sit on either side of the cut. Since labels() also finds hidden labels, the
    // second check means that no label at all was made for the first line left out.
    EXPECT_TRUE(shown.contains(crowded->detailLines()[ImportNotice::kShownItems - 1]));
    EXPECT_FALSE(shown.contains(crowded->detailLines()[ImportNotice::kShownItems]));
    EXPECT_TRUE(shown.contains(
        viewString("library.import.more %lld", {std::int64_t(21 - ImportNotice::kShownItems)})));
}

TEST(EmptyLibrary, TheImportButtonKeepsItsColoursOnEveryGround) {
    for (style::Ground ground : {style::Ground::day, style::Ground::night}) {
        testing::Scene scene(ground);
        int imports = 0;
        auto* empty = placed(scene, new EmptyLibrary([&] { ++imports; }), QSize(520, 320));
        LabelButton* button = empty->importButton();
        EXPECT_EQ(button->text(), viewString("library.command.import"));
        // The same two colours are expected by day and by night, so a button that took its colours
        // from the theme would fail on at least one ground.
        EXPECT_EQ(button->fillColour(), QColor(242, 207, 29));
        EXPECT_EQ(button->inkColour(), QColor(22, 22, 15));
        EXPECT_EQ(button->height(), 28);
        // The capsule's middle, painted: the fixed yellow.
        const QImage shot =
            testing::saveShot(scene.root, "notice-empty-" + testing::groundName(ground));
        // Four points in from the left edge and half of the 28 down, the spot is inside the
        // capsule but away from its middle, where the text's ink could be hit.
        const QPoint middle = button->mapTo(&scene.root, QPoint(4, button->height() / 2));
        // The widget's position is in points and the grab in pixels: at a scale of 2, point (100,
        // 50) is pixel (200, 100).
        const double scale = testing::processScale();
        EXPECT_EQ(shot.pixelColor(int(middle.x() * scale), int(middle.y() * scale)),
                  QColor(242, 207, 29));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(imports, 1);
    }
}

TEST(NothingShown, TheMessageFollowsTheLens) {
    struct Case {
        std::optional<LibraryLens::Kind> lens;
        const char* key;
        const char* shot;
    };
    // With no lens the message is about the filter; the map and the timeline have their own. The
    // title stays the same in the three cases.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "library.nothingShown.message", "filter"},
             {LibraryLens::Kind::map, "library.nothingShown.map", "map"},
             {LibraryLens::Kind::timeline, "library.nothingShown.timeline", "timeline"}}) {
        for (style::Ground ground : {style::Ground::day, style::Ground::night}) {
            testing::Scene scene(ground);
            auto* nothing = placed(scene, new NothingShown(c.lens));
            EXPECT_EQ(nothing->message(), viewString(c.key));
            EXPECT_TRUE(labels(nothing).contains(viewString("library.nothingShown.title")));
            testing::saveShot(
                scene.root,
                QStringLiteral("notice-nothing-%1-%2").arg(c.shot, testing::groundName(ground)));
        }
    }
}

// Holds a notice for seven missing photos whose callback removes nothing: it counts its runs and
// records whether the confirmation had closed by then.
class MissingPhotosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The callback reads notice_ when it runs, not when it is made, so it is fine that the
        // member is assigned only after the notice has been built.
        notice_ = placed(scene_,
                         new MissingPhotos(7,
                                           [this] {
                                               // Closed before the removal runs.
                                               closedFirst_ = !notice_->confirms() &&
                                                              sheets()->card() == nullptr;
                                               ++removals_;
                                           }),
                         QSize(640, 360));
        // heightForWidth() is -1 for a widget whose height does not depend on its width; the size
        // hint's height is used then.
        notice_->setGeometry(20, 20, 600,
                             notice_->heightForWidth(600) > 0 ? notice_->heightForWidth(600)
                                                              : notice_->sizeHint().height());
    }

    // The presenter belongs to the scene's root, so this finds the one on which the notice puts
    // its card.
    design::SheetPresenter* sheets() { return design::SheetPresenter::of(&scene_.root); }

    testing::Scene scene_;
    MissingPhotos* notice_ = nullptr;
    int removals_ = 0;
    // Starts false and is set only inside the callback, so finding it true also proves that the
    // callback ran.
    bool closedFirst_ = false;
};

TEST_F(MissingPhotosTest, TheButtonOnlyAsksAndCancelCallsNothing) {
    EXPECT_EQ(notice_->removeButton()->text(), viewString("library.missing.remove"));
    QTest::mouseClick(notice_->removeButton(), Qt::LeftButton);
    // The card exists only while the notice asks, so the test stops here instead of going on
    // without one.
    ASSERT_TRUE(notice_->confirms());
    design::ConfirmationCard* card = notice_->confirmation();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(sheets()->card(), card);
    EXPECT_TRUE(labels(card).contains(viewString("library.missing.title %lld", {std::int64_t(7)})));
    EXPECT_TRUE(labels(card).contains(viewString("library.missing.confirm")));
    EXPECT_EQ(card->actionButton()->text(), viewString("library.missing.remove"));
    EXPECT_EQ(card->keepButton()->text(), viewString("library.cancel"));
    testing::saveShot(scene_.root, "notice-missing-confirm-night");
    QTest::mouseClick(card->keepButton(), Qt::LeftButton);
    // The notice stops asking at once, while the card may need the event loop to leave the
    // presenter, hence the wait on the next line.
    EXPECT_FALSE(notice_->confirms());
    EXPECT_TRUE(palomir::testing::runUntil([&] { return sheets()->card() == nullptr; }));
    // Counted after the wait, so a removal that was merely queued by the cancel would be caught
    // too.
    EXPECT_EQ(removals_, 0);
}

TEST_F(MissingPhotosTest, TheActionClosesFirstThenRemovesOnce) {
    QTest::mouseClick(notice_->removeButton(), Qt::LeftButton);
    ASSERT_NE(notice_->confirmation(), nullptr);
    QTest::mouseClick(notice_->confirmation()->actionButton(), Qt::LeftButton);
    // Lets queued events run before counting, so that a second, delayed removal would show up in
    // the count.
    palomir::testing::runPending();
    EXPECT_EQ(removals_, 1);
    EXPECT_TRUE(closedFirst_);
    EXPECT_FALSE(notice_->confirms());
}

TEST(MissingPhotos, GrabsByDayAndByNight) {
    for (style::Ground ground : {style::Ground::day, style::Ground::night}) {
        testing::Scene scene(ground);
        auto* notice = placed(scene, new MissingPhotos(3, [] {}), QSize(640, 120));
        notice->setGeometry(20, 20, 600, 80);
        testing::saveShot(scene.root, "notice-missing-" + testing::groundName(ground));
        // The arrival notice gets a scene of its own, because a grab takes in the whole root.
        testing::Scene arrived(ground);
        placed(arrived, new ArrivalNotice(12, [] {}), QSize(360, 80));
        testing::saveShot(arrived.root, "notice-arrival-" + testing::groundName(ground));
    }
}

// The whole flow over a real catalog: the files of two photos are deleted,
// the missing source is chosen, and the photos leave the catalog once the
// card has closed.
class MissingPhotosRealTest : public testing::ImportedLibrary {};

TEST_F(MissingPhotosRealTest, RemovesTheMissingPhotosAfterTheCard) {
    // Two of the five imported files go, t1 and t2; t3, t4 and c1 stay.
    std::filesystem::remove(trip_ / "t1.jpg");
    std::filesystem::remove(trip_ / "t2.jpg");
    model_->refreshSources();
    // The model learns of the deleted files only through the refresh, which finishes later. The
    // notice below takes its count from here, so the test must not go on before it reads 2.
    ASSERT_TRUE(palomir::testing::runUntil([&] { return model_->sources().missing == 2; }, 2min));
    // The current filter is copied and only its source replaced, so its other settings stay as
    // they were.
    LibraryFilter filter = model_->filter();
    filter.source = LibrarySource::missing();
    model_->setFilter(filter);
    testing::Scene scene;
    // The callback belongs to the notice, not to the model, so it holds a guarded pointer that
    // turns null if the model is destroyed first.
    QPointer<LibraryModel> guarded(model_.get());
    int removals = 0;
    auto* notice = placed(scene,
                          new MissingPhotos(model_->sources().missing,
                                            [guarded, &removals] {
                                                ++removals;
                                                if (guarded) guarded->removeMissingPhotos();
                                            }),
                          QSize(640, 360));
    notice->setGeometry(20, 20, 600, 90);
    QTest::mouseClick(notice->removeButton(), Qt::LeftButton);
    ASSERT_NE(notice->confirmation(), nullptr);
    EXPECT_TRUE(labels(notice->confirmation())
                    .contains(viewString("library.missing.title %lld", {std::int64_t(2)})));
    QTest::mouseClick(notice->confirmation()->actionButton(), Qt::LeftButton);
    // The callback has run by the time the click returns. The removal it starts takes longer, and
    // the wait below is for that.
    EXPECT_EQ(removals, 1);
    // Both sides must agree: listed() asks the catalog afresh at each try and has to give 5 - 2 =
    // 3 ids, while the model's own count of missing photos has to fall to 0.
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] { return listed().size() == 3 && model_->sources().missing == 0; }, 2min));
    // Only catalog entries of missing photos may go, so a photo from the trip and one from the
    // copies folder must still be on disk.
    EXPECT_TRUE(std::filesystem::exists(trip_ / "t3.jpg"));
    EXPECT_TRUE(std::filesystem::exists(copies_ / "c1.jpg"));
}

}  // namespace
}  // namespace palomir::library
