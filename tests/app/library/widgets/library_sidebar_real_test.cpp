// The library sidebar over a real catalog in private folders: nested folders,
// cameras from the pictures' Exif blocks and a tag, imported through the real
// backend library. A folder moved away by the test shows as away; the folder
// menu's adding switch goes through a real SetFolderAdditions; the reveal is
// recorded; removals with and without copies, and what they do to the
// filter and the disk.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>

#include "camera_jpeg.hpp"
#include "event_loop.hpp"
#include "library_scene.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/library/library_sidebar.hpp"
#include "palomir/library/library_view_text.hpp"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runUntil;
namespace fs = std::filesystem;

// What the sidebar asked the file manager to show.
class RecordingReveal final : public design::FileReveal {
  public:
    // The failure callback is taken and not called, so a test sees what was asked for and no error
    // path. Successive calls append to the same list, which is why a comparison with one path also
    // shows that the reveal was asked for once.
    void showItems(const QStringList& paths, Failed) override { items << paths; }
    void showFolders(const QStringList& paths, Failed) override { folders << paths; }
    QStringList items;
    QStringList folders;
};

// Five pictures: a1.jpg in Day 1, a2.jpg in Alps, t1.jpg in Trips, s1.jpg in Sea and c1.jpg in
// Copies. The counts and messages expected in the tests follow from this layout, so a picture
// added here changes numbers further down.
class LibrarySidebarRealTest : public real_library::RealLibraryTest {
  protected:
    // The order matters: the pictures are on disk before the import, the import has ended before
    // the photos are counted, and the sources are listed before the sidebar is built. A failed
    // ASSERT here skips the test body, but TearDown still runs, possibly with the model and scene
    // not yet made.
    void SetUp() override {
        ASSERT_TRUE(real_.start());
        root_ = real_.photos();
        // The copies folder lies inside the imported root and is also handed to the model as its
        // place for copies. That makes c1.jpg an ordinary catalog photo and, when its folder is
        // removed, a copy that gets deleted.
        copies_ = root_ / "Copies";
        // mkpath makes the parents too, so the first entry yields Trips, Alps and Day 1.
        for (const char* folder : {"Trips/Alps/Day 1", "Sea", "Copies"})
            ASSERT_TRUE(QDir().mkpath(q(root_ / folder)));
        ASSERT_TRUE(testing::writeCameraJpeg(q(root_ / "Trips/Alps/Day 1/a1.jpg"), Qt::darkGreen,
                                             "NIKON", "Z 6"));
        ASSERT_TRUE(
            testing::writeCameraJpeg(q(root_ / "Trips/Alps/a2.jpg"), Qt::darkCyan, "NIKON", "Z 6"));
        ASSERT_TRUE(
            testing::writeCameraJpeg(q(root_ / "Trips/t1.jpg"), Qt::darkYellow, "Canon", "EOS R5"));
        // No maker or model is given for this picture and the next, so they add nothing to the
        // camera counts.
        ASSERT_TRUE(testing::writeCameraJpeg(q(root_ / "Sea/s1.jpg"), Qt::darkBlue));
        ASSERT_TRUE(testing::writeCameraJpeg(q(root_ / "Copies/c1.jpg"), Qt::darkRed));
        model_ =
            std::make_unique<LibraryModel>(real_.host(), *real_.backend().events(), preferences_,
                                           QUrl::fromLocalFile(q(copies_)), clock_);
        // The awaited result is an optional inside an optional; both layers are checked before the
        // double dereference passes the inner string on as the job to wait for.
        const std::optional<std::optional<QString>> started =
            await(model_->imports().startImport(QUrl::fromLocalFile(q(root_)), {}));
        ASSERT_TRUE(started && *started);
        const std::optional<std::optional<palomir::v1::Job>> ended =
            await(model_->jobOutcomes().outcome(**started));
        ASSERT_TRUE(ended && *ended);
        ASSERT_EQ((*ended)->state(), palomir::v1::JOB_STATE_SUCCEEDED);
        // A finished job does not yet mean a filled page, so the photos are waited for separately.
        // The loop below would otherwise pass over s1.jpg without tagging it, and the wait for
        // tags would run out.
        ASSERT_TRUE(runUntil([&] { return model_->pages().photos().size() == 5; }, 2min));
        // A tag on the sea picture.
        for (const auto& photo : model_->pages().photos())
            if (photo.file_name() == "s1.jpg")
                model_->addTag("beach & <dunes>", QString::fromStdString(photo.version_id()));
        // The tag, the cameras and the Copies folder are all waited for, so that the tests can
        // look up rows as soon as the window is exposed.
        model_->refreshSources();
        ASSERT_TRUE(runUntil(
            [&] {
                return !model_->sources().tags.empty() && !model_->sources().cameras.empty() &&
                       folder(copies_) != nullptr;
            },
            2min));

        scene_ = std::make_unique<testing::Scene>();
        scene_->root.resize(560, 640);
        auto* column = new QVBoxLayout(&scene_->root);
        column->setContentsMargins(0, 0, 0, 0);
        // Made without a parent; adding it to the layout hands it to the scene's root, which then
        // owns it. The null second argument leaves out the foot widget that the grabs in the other
        // sidebar test pass.
        sidebar_ = new LibrarySidebar(*model_, nullptr, reveal_);
        sidebar_->setFixedWidth(260);
        column->addWidget(sidebar_, 0, Qt::AlignLeft);
        scene_->root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene_->root));
    }

    // The scene goes first, because its root owns the sidebar and the sidebar was built on a
    // reference to the model. The model goes next, while the backend it was built on is still
    // there. After this sidebar_ points at a deleted widget and must not be used.
    void TearDown() override {
        scene_.reset();
        model_.reset();
    }

    static QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

    // The pointer leads into the model's current list, which a refresh may replace. The tests
    // therefore ask again inside each wait instead of keeping the result. Null means the catalog
    // no longer lists the folder.
    const palomir::v1::Folder* folder(const fs::path& path) const {
        for (const auto& listed : model_->sources().folders)
            if (listed.path() == path.string()) return &listed;
        return nullptr;
    }

    // The first row with the title wins, whatever its kind, so a title looked up here should occur
    // once in the whole list.
    const SidebarRow* row(const QString& title) const {
        for (const SidebarRow& row : sidebar_->rows()->rows())
            if (row.title == title) return &row;
        return nullptr;
    }

    // Opens the folder row's context menu as a right click does.
    QMenu* openMenu(const fs::path& path) {
        const int index = sidebar_->folderRow(q(path));
        // EXPECT and an early return stand in for ASSERT, which cannot be used in a function that
        // returns a value. Callers check the returned menu for null themselves.
        EXPECT_GE(index, 0) << path;
        if (index < 0) return nullptr;
        const QPoint at = sidebar_->list()->visualRect(sidebar_->rows()->index(index)).center();
        emit sidebar_->list()->customContextMenuRequested(at);
        QMenu* menu = nullptr;
        // Menus opened earlier in a test may still be children of the sidebar after closing, so
        // the name alone is not enough and the visible one is taken. This is also why the tests
        // close a menu before opening the next.
        for (QMenu* found : sidebar_->findChildren<QMenu*>("folderMenu"))
            if (found->isVisible()) menu = found;
        EXPECT_NE(menu, nullptr);
        return menu;
    }

    // Looks actions up by object name, not by text, so the lookup holds when the wording changes
    // with the folder's state. Null tells that the entry is absent, which the away test relies on.
    static QAction* item(QMenu* menu, const char* name) {
        for (QAction* action : menu->actions())
            if (action->objectName() == QLatin1String(name)) return action;
        return nullptr;
    }

    // Null both when no sheet is up and when the sheet is of another kind, so waiting on this
    // waits for a confirmation card in particular.
    design::ConfirmationCard* card() {
        return qobject_cast<design::ConfirmationCard*>(
            design::SheetPresenter::of(&scene_->root)->card());
    }

    fs::path root_;
    fs::path copies_;
    std::unique_ptr<LibraryModel> model_;
    std::shared_ptr<RecordingReveal> reveal_ = std::make_shared<RecordingReveal>();
    std::unique_ptr<testing::Scene> scene_;
    LibrarySidebar* sidebar_ = nullptr;
};

TEST_F(LibrarySidebarRealTest, ListsNestedFoldersCamerasAndTags) {
    const std::vector<SidebarRow>& rows = sidebar_->rows()->rows();
    ASSERT_NE(row("Day 1"), nullptr);
    // Differences of 10 are compared, not absolute indents, so the test does not depend on the
    // depth at which Trips itself is listed.
    EXPECT_EQ(row("Alps")->indent + 10, row("Day 1")->indent);
    EXPECT_EQ(row("Trips")->indent + 10, row("Alps")->indent);
    // Counts take in subfolders: Day 1 has a1.jpg, Alps adds a2.jpg for 2, Trips adds t1.jpg for
    // 3. With s1.jpg and c1.jpg the whole catalog comes to 5.
    EXPECT_EQ(row("Day 1")->count, 1);
    EXPECT_EQ(row("Alps")->count, 2);
    EXPECT_EQ(row("Trips")->count, 3);
    EXPECT_EQ(row("beach & <dunes>")->count, 1);
    EXPECT_EQ(row(viewString("library.sidebar.all"))->count, 5);
    std::int64_t cameraPhotos = 0;
    // The rows form one flat list in which a section row opens its group. The flag goes up at the
    // cameras heading and down at the next heading, so the sum covers the rows between: two from
    // the Z 6 and one from the EOS R5.
    bool inCameras = false;
    for (const SidebarRow& r : rows) {
        if (r.kind == SidebarRow::Kind::section)
            inCameras = r.title == viewString("library.sidebar.cameras");
        else if (inCameras)
            cameraPhotos += r.count;
    }
    EXPECT_EQ(cameraPhotos, 3);
    QStringList cameras;
    for (const auto& camera : model_->sources().cameras)
        cameras << QString::fromStdString(camera.name());
    ASSERT_EQ(cameras.size(), 2);
    // Just the model part is looked for in the joined names, which leaves the order of the cameras
    // and the way maker and model are put together open.
    EXPECT_TRUE(cameras.join('|').contains("EOS R5")) << cameras.join('|').toStdString();
    EXPECT_TRUE(cameras.join('|').contains("Z 6")) << cameras.join('|').toStdString();
    for (const QString& camera : cameras) EXPECT_NE(row(camera), nullptr) << camera.toStdString();
    testing::saveShot(scene_->root, "sidebar-real-night");
}

TEST_F(LibrarySidebarRealTest, AFolderMovedAwayShowsAwayWithoutTheReveal) {
    const fs::path sea = root_ / "Sea";
    QMenu* menu = openMenu(sea);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item(menu, "folderShow"), nullptr);
    item(menu, "folderShow")->trigger();
    EXPECT_EQ(reveal_->folders, QStringList{q(sea)});
    menu->close();

    // Moved out of every folder the catalog knows.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // A rename needs both places on one file system; across two it throws. The new place is
    // deleted when the test body ends, and the picture with it.
    fs::rename(sea, fs::path(elsewhere.path().toStdString()) / "Sea");
    model_->refreshSources();
    // The folder stays listed and merely stops being present, so the wait asks for both; an
    // unlisted folder would not satisfy it.
    ASSERT_TRUE(runUntil([&] { return folder(sea) && !folder(sea)->present(); }, 2min));
    const SidebarRow* away = row("Sea");
    ASSERT_NE(away, nullptr);
    EXPECT_TRUE(away->away);
    EXPECT_EQ(away->help, viewString("library.sidebar.folderAway %@", {q(sea)}));
    // The away folder loses the entry that shows it in the file manager but can still be removed
    // from the library.
    menu = openMenu(sea);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(item(menu, "folderShow"), nullptr);
    EXPECT_NE(item(menu, "folderRemove"), nullptr);
    testing::saveShot(scene_->root, "sidebar-away-night");
    menu->close();
}

TEST_F(LibrarySidebarRealTest, TheAddingSwitchIsStoredAndShownAgain) {
    const fs::path trips = root_ / "Trips";
    // Copied by value, since the listed folder may be replaced once the switch is stored. The test
    // takes either on or off as the start and expects the opposite afterwards.
    const palomir::v1::FolderAdditions before = folder(trips)->additions();
    ASSERT_TRUE(before == palomir::v1::FOLDER_ADDITIONS_ON ||
                before == palomir::v1::FOLDER_ADDITIONS_OFF)
        << before;
    const bool wasOn = before == palomir::v1::FOLDER_ADDITIONS_ON;
    QMenu* menu = openMenu(trips);
    ASSERT_NE(menu, nullptr);
    QAction* adding = item(menu, "folderAddNew");
    ASSERT_TRUE(adding && adding->isCheckable() && adding->isEnabled());
    EXPECT_EQ(adding->isChecked(), wasOn);
    adding->trigger();
    menu->close();
    const auto after = wasOn ? palomir::v1::FOLDER_ADDITIONS_OFF : palomir::v1::FOLDER_ADDITIONS_ON;
    // The new state is read from the refreshed sources, not from the menu that was clicked, and a
    // fresh menu must then show it.
    ASSERT_TRUE(
        runUntil([&] { return folder(trips) && folder(trips)->additions() == after; }, 2min));
    menu = openMenu(trips);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(item(menu, "folderAddNew")->isChecked(), !wasOn);
    menu->close();
    if (wasOn) {
        // Off here: the help says so, and the folders below are off above.
        EXPECT_EQ(row("Trips")->help, viewString("library.sidebar.folderNotAdding %@", {q(trips)}));
        ASSERT_TRUE(runUntil(
            [&] {
                // Alps was not switched itself: turning Trips off reaches it as off above, which
                // leaves its own switch disabled with a text of its own.
                return folder(trips / "Alps")->additions() ==
                       palomir::v1::FOLDER_ADDITIONS_OFF_ABOVE;
            },
            2min));
        menu = openMenu(trips / "Alps");
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(item(menu, "folderAddNew")->isEnabled());
        EXPECT_EQ(item(menu, "folderAddNew")->text(), viewString("library.folder.addNew.offAbove"));
        menu->close();
    }
}

TEST_F(LibrarySidebarRealTest, RemovingAFolderWithoutCopiesKeepsItsFiles) {
    const fs::path alps = root_ / "Trips" / "Alps";
    // The filter shows a folder below the one removed.
    QTest::mouseClick(
        sidebar_->list()->viewport(), Qt::LeftButton, {},
        sidebar_->list()
            ->visualRect(sidebar_->rows()->index(sidebar_->folderRow(q(alps / "Day 1"))))
            .center());
    // The choice of Day 1 is made first because removing its parent must also undo it; that is
    // checked after the removal.
    ASSERT_EQ(model_->filter().source, LibrarySource::folder(q(alps / "Day 1")));
    QMenu* menu = openMenu(alps);
    ASSERT_NE(menu, nullptr);
    item(menu, "folderRemove")->trigger();
    menu->close();
    ASSERT_TRUE(runUntil([&] { return card() != nullptr; }, 2min));
    QStringList texts;
    // The card is read through its labels. The message counts 2: a1.jpg in Day 1 and a2.jpg in
    // Alps itself.
    for (const QLabel* label : card()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(viewString("library.folder.remove.title %@", {QString("Alps")})));
    EXPECT_TRUE(
        texts.contains(viewString("library.folder.remove.message %lld", {std::int64_t(2)})));
    EXPECT_EQ(card()->actionButton()->text(), viewString("library.panel.remove"));
    testing::saveShot(scene_->root, "sidebar-remove-night");
    QTest::mouseClick(card()->actionButton(), Qt::LeftButton);
    // The pending removal is gone right after the click, while the folders leave the sources later
    // and have to be waited for.
    EXPECT_FALSE(model_->removals().folderRemoval().has_value());
    ASSERT_TRUE(runUntil(
        [&] { return folder(alps) == nullptr && folder(alps / "Day 1") == nullptr; }, 2min));
    // The filter pointed at Day 1, which went together with Alps, so it falls back to the whole
    // library instead of a folder that is no longer listed.
    EXPECT_EQ(model_->filter().source, LibrarySource::all());
    EXPECT_EQ(sidebar_->folderRow(q(alps)), -1);
    EXPECT_TRUE(fs::exists(alps / "a2.jpg"));
    EXPECT_TRUE(fs::exists(alps / "Day 1" / "a1.jpg"));
    EXPECT_FALSE(card());
}

TEST_F(LibrarySidebarRealTest, RemovingTheCopiesFolderDeletesTheCopiesAfterTheWarning) {
    QMenu* menu = openMenu(copies_);
    ASSERT_NE(menu, nullptr);
    item(menu, "folderRemove")->trigger();
    menu->close();
    ASSERT_TRUE(runUntil([&] { return card() != nullptr; }, 2min));
    QStringList texts;
    for (const QLabel* label : card()->findChildren<QLabel*>()) texts << label->text();
    // c1.jpg is the one copy; its presence adds this warning and changes the button's text from
    // the plain removal's.
    EXPECT_TRUE(texts.contains(viewString("library.remove.copies %lld", {std::int64_t(1)})));
    EXPECT_EQ(card()->actionButton()->text(), viewString("library.remove.deleting"));
    // Keeping first: nothing goes, and the removal is dropped.
    QTest::mouseClick(card()->keepButton(), Qt::LeftButton);
    EXPECT_FALSE(model_->removals().folderRemoval().has_value());
    // The card may leave after the removal is dropped, so its going is waited for. The second
    // round then has to ask afresh.
    ASSERT_TRUE(runUntil([&] { return card() == nullptr; }, 10s));
    EXPECT_TRUE(fs::exists(copies_ / "c1.jpg"));
    menu = openMenu(copies_);
    ASSERT_NE(menu, nullptr);
    item(menu, "folderRemove")->trigger();
    menu->close();
    ASSERT_TRUE(runUntil([&] { return card() != nullptr; }, 2min));
    QTest::mouseClick(card()->actionButton(), Qt::LeftButton);
    // The catalog entry and the file on disk can go at different moments, so the wait asks for
    // both.
    ASSERT_TRUE(runUntil(
        [&] { return folder(copies_) == nullptr && !fs::exists(copies_ / "c1.jpg"); }, 2min));
    EXPECT_TRUE(fs::exists(root_ / "Sea" / "s1.jpg"));
}

}  // namespace
}  // namespace palomir::library
