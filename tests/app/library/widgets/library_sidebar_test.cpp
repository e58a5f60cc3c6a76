// The library sidebar over hand-made sources: its rows (sections, counts,
// highlight, indentation, away folders, help texts), what clicks do to the
// filter, the folder menu for each way of adding files, the removal card's
// texts, the item model under QAbstractItemModelTester, and grabs by day and
// by night.

#include "palomir/library/library_sidebar.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include "held_loads.hpp"
#include "library_scene.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/library/distinct_elision.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using palomir::v1::Folder;
using palomir::v1::FolderAdditions;

// The count includes subfolders, and an empty parent path makes a top folder. The defaults
// describe a folder that is there and takes in new files.
Folder folder(const std::string& path, const std::string& parent, std::int64_t count,
              bool present = true, FolderAdditions additions = palomir::v1::FOLDER_ADDITIONS_ON) {
    Folder made;
    made.set_path(path);
    made.set_parent_path(parent);
    made.set_versions_with_subfolders(count);
    made.set_present(present);
    made.set_additions(additions);
    return made;
}

// The list holds the awkward cases on purpose of the tests below: Child comes before its parent
// Later, the card names a parent that is not listed and is away, and names carry markup
// characters. Trips with 12 and Later with 5 add up to the total of 17.
LibraryModel::Sources sources() {
    LibraryModel::Sources made;
    made.folders = {
        folder("/p/Trips", "", 12),
        folder("/p/Trips/Alps", "/p/Trips", 7),
        folder("/p/Trips/Alps/Day 1", "/p/Trips/Alps", 3),
        folder("/p/Later/Child", "/p/Later", 2, true, palomir::v1::FOLDER_ADDITIONS_OFF),
        folder("/p/Later", "", 5),
        folder("/media/<b>Card & Co", "/media", 4, false)};
    palomir::v1::EquipmentCount camera;
    camera.set_name("Nikon Z 6");
    camera.set_versions(9);
    made.cameras = {camera};
    palomir::v1::TagCount tag;
    tag.set_name("sea & sky");
    // Four digits, so that the grouping of a locale shows in the count.
    tag.set_versions(1234);
    made.tags = {tag};
    made.total = 17;
    made.picked = 3;
    made.missing = 4;
    return made;
}

QStringList titles(const std::vector<SidebarRow>& rows) {
    QStringList made;
    for (const SidebarRow& row : rows) made << row.title;
    return made;
}

// Returns a pointer into the given rows, so the vector has to outlive it; the tests keep theirs in
// a local. Null means no such row.
const SidebarRow* rowTitled(const std::vector<SidebarRow>& rows, const QString& title) {
    for (const SidebarRow& row : rows)
        if (row.title == title) return &row;
    return nullptr;
}

// Gathers a list and not a single title, so that no highlight and a double one both show up in a
// comparison.
QStringList highlighted(const std::vector<SidebarRow>& rows) {
    QStringList made;
    for (const SidebarRow& row : rows)
        if (row.selected) made << row.title;
    return made;
}

TEST(SidebarRows, AnEmptyCatalogShowsOnlyTheLibrarySection) {
    const std::vector<SidebarRow> rows = sidebarRows(LibraryModel::Sources(), LibraryFilter());
    // The heading and its two fixed rows, all and picked, stay even at a count of 0. Missing,
    // folders, cameras and tags have nothing to show and bring neither rows nor headings.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].kind, SidebarRow::Kind::section);
    EXPECT_EQ(rows[0].title, viewString("library.sidebar.library"));
    EXPECT_EQ(rows[1].title, viewString("library.sidebar.all"));
    EXPECT_EQ(rows[1].count, 0);
    EXPECT_TRUE(rows[1].selected);
    EXPECT_EQ(rows[2].title, viewString("library.sidebar.picked"));
    EXPECT_EQ(rows[2].count, 0);
}

TEST(SidebarRows, SectionsRowsCountsAndIndentation) {
    const std::vector<SidebarRow> rows = sidebarRows(sources(), LibraryFilter());
    // The folders appear in the order they were given, so Child stands above Later; the rows are
    // not sorted by path.
    EXPECT_EQ(
        titles(rows),
        (QStringList{viewString("library.sidebar.library"), viewString("library.sidebar.all"),
                     viewString("library.sidebar.picked"), viewString("library.sidebar.missing"),
                     viewString("library.sidebar.folders"), "Trips", "Alps", "Day 1", "Child",
                     "Later", "<b>Card & Co", viewString("library.sidebar.cameras"), "Nikon Z 6",
                     viewString("library.sidebar.tags"), "sea & sky"}));
    // One level is 10: Trips at 0, Alps at 10, Day 1 at 20. Child gets 10 although Later follows
    // it at 0, and the card gets 10 although /media has no row.
    struct Case {
        const char* title;
        double indent;
        std::int64_t count;
    };
    // A folder before its parent, or whose parent is not listed, is at depth 1.
    for (const Case& c : std::vector<Case>{{"Trips", 0, 12},
                                           {"Alps", 10, 7},
                                           {"Day 1", 20, 3},
                                           {"Child", 10, 2},
                                           {"Later", 0, 5},
                                           {"<b>Card & Co", 10, 4},
                                           {"Nikon Z 6", 0, 9},
                                           {"sea & sky", 0, 1234}}) {
        const SidebarRow* row = rowTitled(rows, c.title);
        // Stops before the dereferences below, and names the title that was not found.
        ASSERT_NE(row, nullptr) << c.title;
        EXPECT_EQ(row->indent, c.indent) << c.title;
        EXPECT_EQ(row->count, c.count) << c.title;
    }
}

TEST(SidebarRows, HelpTextsAndAwayFolders) {
    const std::vector<SidebarRow> rows = sidebarRows(sources(), LibraryFilter());
    // A folder that is present and takes in new files has its bare path as help; the other states
    // wrap the path in a sentence.
    EXPECT_EQ(rowTitled(rows, "Trips")->help, "/p/Trips");
    EXPECT_FALSE(rowTitled(rows, "Trips")->away);
    EXPECT_EQ(rowTitled(rows, "Child")->help,
              viewString("library.sidebar.folderNotAdding %@", {QString("/p/Later/Child")}));
    // This folder is made with additions on, so the away text comes from its absence alone.
    const SidebarRow* away = rowTitled(rows, "<b>Card & Co");
    EXPECT_TRUE(away->away);
    EXPECT_EQ(away->help,
              viewString("library.sidebar.folderAway %@", {QString("/media/<b>Card & Co")}));
    // Cameras and tags tell their whole names, however their rows shorten them.
    EXPECT_EQ(rowTitled(rows, "Nikon Z 6")->help, "Nikon Z 6");
    EXPECT_EQ(rowTitled(rows, "sea & sky")->help, "sea & sky");
}

TEST(DistinctElision, NamesThatDifferStayDifferent) {
    // Widths depend on the font at hand, so the loop below checks properties of the shortened
    // names instead of fixed strings.
    const QFontMetricsF metrics(style::Typography::body());
    const QString bayer = QStringLiteral("Synthetic Mosaic Bayer from sRGB");
    const QString xtrans = QStringLiteral("Synthetic Mosaic X-Trans from sRGB");
    const QString early = QStringLiteral("Camera One of a kind, made in the year 1999");
    const QString late = QStringLiteral("Camera One of a kind, made in the year 2024");
    const QString both = QStringLiteral("Camera One of a kind A, made in the year 2024");
    struct Case {
        const char* what;
        QString text;
        QStringList others;
        double width;
    };
    // Each case puts the difference somewhere else. The two mosaic names share their first 17
    // characters and their ending, so cutting the middle would hide it; the early and late names
    // differ in the year at the very end; the third pair parts after "kind", at index 20.
    const std::vector<Case> cases{
        {"alike at both ends, parting in the middle", bayer, {xtrans}, 120},
        {"starts alike, ends differ", early, {late}, 120},
        {"start and end alike", both, {late}, 120},
        {"a name alone", bayer, {}, 120},
    };
    for (const Case& c : cases) {
        const QString shown = distinctElidedText(c.text, c.others, metrics, c.width);
        // The half pixel allows for rounding in the measured width.
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width + 0.5) << c.what;
        // Makes sure the case really calls for shortening; a name that fitted would pass the
        // checks below without testing anything.
        EXPECT_NE(shown, c.text) << c.what << ": it does not fit whole";
        for (const QString& other : c.others) {
            // The other name is shortened with this one as its rival, the way two such names would
            // meet in one list.
            const QString otherShown =
                distinctElidedText(other, QStringList{c.text}, metrics, c.width);
            EXPECT_NE(shown, otherShown) << c.what << ": " << shown.toStdString();
            // Where they part is in sight in both, not only a letter at the end.
            qsizetype parting = 0;
            // Counts the characters both names start with, which is the index of the first
            // difference. The bound by the shorter name keeps the index valid when one name begins
            // with the whole of the other.
            while (parting < std::min(c.text.size(), other.size()) &&
                   c.text[parting] == other[parting])
                ++parting;
            // Finds the ellipsis character and counts what is kept after it. For a shown text of
            // "Synthetic…sRGB" the cut is at 9 and the tail is 14 - 9 - 1 = 4.
            const qsizetype cut = shown.indexOf(QChar(0x2026));
            const qsizetype tail = cut < 0 ? 0 : shown.size() - cut - 1;
            // The difference shows in the head if it lies before the cut, and in the tail if it
            // lies among the last kept characters. With the text above neither holds for the Bayer
            // name of 32 characters: 17 is not below 9 and not at or past 28. A text that starts
            // with the ellipsis also passes if it goes on with four characters from three before
            // the difference, here "ic B".
            const bool headShows = cut < 0 || parting < cut;
            // In the kept end, or in the stretch shown from a little before it.
            const bool tailShows = parting >= c.text.size() - tail ||
                                   (cut == 0 && shown.mid(1).startsWith(c.text.mid(
                                                    std::max<qsizetype>(0, parting - 3), 4)));
            EXPECT_TRUE(headShows || tailShows) << c.what << ": " << shown.toStdString();
        }
    }
    // A name that fits stays whole; alone it loses its middle, as every list does.
    EXPECT_EQ(distinctElidedText(QStringLiteral("Nikon Z 6"), {bayer}, metrics, 120),
              QStringLiteral("Nikon Z 6"));
    // Without rivals the result has to equal Qt's own middle elision at the same width.
    EXPECT_EQ(distinctElidedText(bayer, {}, metrics, 120),
              metrics.elidedText(bayer, Qt::ElideMiddle, 120));
}

TEST(SidebarRows, HighlightFollowsTheFilter) {
    struct Case {
        const char* name;
        LibrarySource source;
        FlagFilter flags;
        QStringList lit;
    };
    // The source goes before the flags: a folder is lit even while picked is chosen, and picked
    // lights its own row just when the source is the whole library. Rejected has no row, so that
    // case lights nothing and does not fall back to all.
    const std::vector<Case> cases{
        {"all", LibrarySource::all(), FlagFilter::all, {viewString("library.sidebar.all")}},
        {"picked",
         LibrarySource::all(),
         FlagFilter::picked,
         {viewString("library.sidebar.picked")}},
        {"rejected of all", LibrarySource::all(), FlagFilter::rejected, {}},
        {"folder while picked",
         LibrarySource::folder("/p/Trips/Alps"),
         FlagFilter::picked,
         {"Alps"}},
        {"camera", LibrarySource::camera("Nikon Z 6"), FlagFilter::all, {"Nikon Z 6"}},
        {"tag", LibrarySource::tag("sea & sky"), FlagFilter::all, {"sea & sky"}},
        {"missing",
         LibrarySource::missing(),
         FlagFilter::all,
         {viewString("library.sidebar.missing")}},
    };
    for (const Case& c : cases) {
        LibraryFilter filter;
        filter.source = c.source;
        filter.flags = c.flags;
        // The whole list of lit titles is compared, so a second highlighted row fails the case
        // too.
        EXPECT_EQ(highlighted(sidebarRows(sources(), filter)), c.lit) << c.name;
    }
    // Missing photos all found again while they are shown: the row goes and
    // nothing is highlighted, the filter keeps its source.
    LibraryModel::Sources found = sources();
    // A count of 0 takes the row away although the filter still names that source.
    found.missing = 0;
    LibraryFilter filter;
    filter.source = LibrarySource::missing();
    const std::vector<SidebarRow> rows = sidebarRows(found, filter);
    EXPECT_EQ(rowTitled(rows, viewString("library.sidebar.missing")), nullptr);
    EXPECT_TRUE(highlighted(rows).isEmpty());
}

TEST(SidebarRowsModel, PassesTheItemModelTesterAndEscapesTooltips) {
    SidebarRowsModel model;
    // Attached before the first rows arrive, because it checks the model as its signals come in.
    // Fatal ends the whole program at the first inconsistency instead of failing one expectation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The model goes from empty to 15 rows, down to 3 and back to 15, so that both growing and
    // shrinking are put before the tester.
    model.setRows(sidebarRows(sources(), LibraryFilter()));
    model.setRows(sidebarRows(LibraryModel::Sources(), LibraryFilter()));
    model.setRows(sidebarRows(sources(), LibraryFilter()));
    model.setLocale(QLocale(QLocale::German));
    // Taken after the last change of rows, so the indices found in the loop fit the model that is
    // asked below.
    const std::vector<SidebarRow>& rows = model.rows();
    int tag = -1;
    int away = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].title == "sea & sky") tag = int(i);
        if (rows[i].away) away = int(i);
    }
    ASSERT_GE(tag, 0);
    // Counts in the locale's digits and grouping.
    EXPECT_EQ(model.index(tag).data(SidebarRowsModel::countRole).toString(),
              QLocale(QLocale::German).toString(1234));
    // The name is plain text; the tooltip shows the path as written.
    const QString tip = model.index(away).data(Qt::ToolTipRole).toString();
    // The path contains a literal bold tag. In a rich text tooltip it has to be escaped, or the
    // tag would vanish from what is shown. Loading the tooltip as HTML and reading it back as
    // plain text gives what a user sees, and that must be the help text unchanged.
    EXPECT_TRUE(Qt::mightBeRichText(tip));
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText().trimmed(), rows[std::size_t(away)].help);
}

// The model is declared last and so destroyed first, before the harness, clock and preferences it
// was built on.
class LibrarySidebarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                                QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        // Loads are answered with an empty response, and the hand-made sources are then set
        // directly, so the rows come from sources() and not from a backend.
        palomir::testing::answerLoads(harness_, palomir::v1::QueryVersionsResponse());
        model_->setSources(sources());
    }

    ModelHarness harness_;
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    std::unique_ptr<LibraryModel> model_;
};

// The centre of the list row with this title.
QPoint rowCentre(LibrarySidebar& sidebar, const QString& title) {
    // The point is in the viewport's coordinates, as the mouse clicks need it. An unknown title
    // records a failure and returns the point (0, 0), so the test goes on and its later checks may
    // fail as well.
    const std::vector<SidebarRow>& rows = sidebar.rows()->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].title == title)
            return sidebar.list()->visualRect(sidebar.rows()->index(int(i))).center();
    ADD_FAILURE() << "no row " << title.toStdString();
    return {};
}

TEST_F(LibrarySidebarTest, ClicksWriteTheSourceAndFlagChoice) {
    testing::Scene scene;
    scene.root.resize(240, 640);
    auto* sidebar = new LibrarySidebar(*model_, nullptr, nullptr, &scene.root);
    sidebar->setGeometry(0, 0, 240, 640);
    scene.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    // The row is looked up by title at the time of the click, because an earlier step may have
    // changed the rows. Settling afterwards lets pending work finish before the filter is read.
    const auto click = [&](const QString& title) {
        QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {},
                          rowCentre(*sidebar, title));
        harness_.settle();
    };
    struct Step {
        const char* row;
        LibrarySource source;
        FlagFilter flags;
    };
    // The steps build on each other and cannot be reordered. The picked choice of the first step
    // lasts through the folder and the camera until the row for all photos resets source and flags
    // together. Every source row clicked twice in a row returns to the whole library and leaves
    // the flags alone.
    const std::vector<Step> steps{
        {"library.sidebar.picked", LibrarySource::all(), FlagFilter::picked},
        // A folder keeps the flag choice; a second click on it goes back to all.
        {"Alps", LibrarySource::folder("/p/Trips/Alps"), FlagFilter::picked},
        {"Alps", LibrarySource::all(), FlagFilter::picked},
        {"Nikon Z 6", LibrarySource::camera("Nikon Z 6"), FlagFilter::picked},
        {"library.sidebar.all", LibrarySource::all(), FlagFilter::all},
        {"sea & sky", LibrarySource::tag("sea & sky"), FlagFilter::all},
        {"sea & sky", LibrarySource::all(), FlagFilter::all},
        {"library.sidebar.missing", LibrarySource::missing(), FlagFilter::all},
        {"library.sidebar.missing", LibrarySource::all(), FlagFilter::all},
    };
    for (const Step& step : steps) {
        // Entries with the "library." prefix are keys to look up in the view texts; the others are
        // row titles as they stand.
        const QString title =
            QString(step.row).startsWith("library.") ? viewString(step.row) : QString(step.row);
        click(title);
        EXPECT_EQ(model_->filter().source, step.source) << step.row;
        EXPECT_EQ(model_->filter().flags, step.flags) << step.row;
        // The list's selection, which assistive technology reads, is the highlight.
        const std::vector<SidebarRow>& rows = sidebar->rows()->rows();
        // Goes over the unselected rows as well, so a selection left behind by the previous step
        // is caught.
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(sidebar->list()->selectionModel()->isSelected(sidebar->rows()->index(int(i))),
                      rows[i].selected)
                << step.row << " row " << i;
    }
}

TEST_F(LibrarySidebarTest, TheFolderMenuFollowsAdditionsAndPresence) {
    struct Case {
        const char* name;
        FolderAdditions additions;
        bool present;
        QString addNew;
        bool checkable, checked, enabled, reveals;
    };
    // Unspecified, not imported whole and the unknown number 77 must look alike: a disabled entry
    // without a check mark. An enum field can carry a number this build has no name for, so the
    // menu needs an answer for it. Being away takes out the reveal entry but leaves the switch as
    // it was.
    const std::vector<Case> cases{
        {"on", palomir::v1::FOLDER_ADDITIONS_ON, true, viewString("library.folder.addNew"), true,
         true, true, true},
        {"off", palomir::v1::FOLDER_ADDITIONS_OFF, true, viewString("library.folder.addNew"), true,
         false, true, true},
        {"off above", palomir::v1::FOLDER_ADDITIONS_OFF_ABOVE, true,
         viewString("library.folder.addNew.offAbove"), false, false, false, true},
        {"unspecified", palomir::v1::FOLDER_ADDITIONS_UNSPECIFIED, true,
         viewString("library.folder.addNew.notWhole"), false, false, false, true},
        {"not whole", palomir::v1::FOLDER_ADDITIONS_NOT_IMPORTED_WHOLE, true,
         viewString("library.folder.addNew.notWhole"), false, false, false, true},
        {"unknown value", FolderAdditions(77), true, viewString("library.folder.addNew.notWhole"),
         false, false, false, true},
        {"away, on", palomir::v1::FOLDER_ADDITIONS_ON, false, viewString("library.folder.addNew"),
         true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made straight from a folder, with no sidebar and no window; the test owns the menu and
        // deletes it after the case.
        std::unique_ptr<QMenu> menu(LibrarySidebar::folderMenu(
            folder("/p/F", "", 1, c.present, c.additions), *model_, nullptr, nullptr));
        const QList<QAction*> actions = menu->actions();
        // Separators are written as dashes, so that one comparison covers the entries, their order
        // and their grouping. A folder that is away has three actions instead of five, since the
        // separator goes with the reveal entry.
        QStringList shape;
        for (QAction* action : actions)
            shape << (action->isSeparator() ? QString("-") : action->text());
        const QStringList expected =
            c.reveals ? QStringList{c.addNew, "-", viewString("library.folder.showInFinder"), "-",
                                    viewString("library.menu.remove")}
                      : QStringList{c.addNew, "-", viewString("library.menu.remove")};
        EXPECT_EQ(shape, expected);
        // The switch is the first action in every case, whether or not it can be used.
        EXPECT_EQ(actions[0]->isCheckable(), c.checkable);
        EXPECT_EQ(actions[0]->isChecked(), c.checked);
        EXPECT_EQ(actions[0]->isEnabled(), c.enabled);
    }
}

TEST_F(LibrarySidebarTest, TheRemovalCardTellsOfCopies) {
    struct Case {
        std::int64_t copies;
        bool warns;
        QString action;
    };
    // The same folder with 0 and with 2 copies: the copies change the warning and the button's
    // text, while title, message and keep button stay the same.
    for (const Case& c : std::vector<Case>{{0, false, viewString("library.panel.remove")},
                                           {2, true, viewString("library.remove.deleting")}}) {
        std::unique_ptr<design::ConfirmationCard> card(LibrarySidebar::removalCardFor(
            LibraryModel::FolderRemoval("/p/Trips/Alps", 7, c.copies), *model_));
        QStringList texts;
        // The title names the folder by the last part of its path, Alps, and the message gives its
        // 7 photos.
        for (const QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(
            texts.contains(viewString("library.folder.remove.title %@", {QString("Alps")})));
        EXPECT_TRUE(
            texts.contains(viewString("library.folder.remove.message %lld", {std::int64_t(7)})));
        // Checks both ways: the line must be there with 2 copies and must be absent with 0.
        EXPECT_EQ(texts.contains(viewString("library.remove.copies %lld", {c.copies})), c.warns);
        EXPECT_EQ(card->actionButton()->text(), c.action);
        EXPECT_EQ(card->keepButton()->text(), viewString("library.cancel"));
    }
}

TEST_F(LibrarySidebarTest, TheRemovalSheetGoesWithItsRemovalHoweverItEnds) {
    testing::Scene scene;
    scene.root.resize(640, 480);
    auto* sidebar = new LibrarySidebar(*model_, nullptr, nullptr, &scene.root);
    sidebar->setGeometry(0, 0, 240, 480);
    scene.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    design::SheetPresenter* sheets = design::SheetPresenter::of(&scene.root);
    // Sets the removal on the model and expects the card at once, without settling. Each use needs
    // the previous removal and sheet to be gone, which the steps between see to.
    const auto ask = [&] {
        model_->removals().setFolderRemoval(LibraryModel::FolderRemoval("/p/Trips/Alps", 7, 0));
        EXPECT_NE(sidebar->removalCard(), nullptr);
        EXPECT_EQ(sheets->card(), sidebar->removalCard());
    };
    // Escape keeps, and so does another sheet taking its place.
    ask();
    QTest::keyClick(sheets->card(), Qt::Key_Escape);
    EXPECT_FALSE(model_->removals().folderRemoval().has_value());
    ask();
    // The new sheet takes the place of the card, and losing its card counts as keeping the folder.
    // The dismissal after it leaves the presenter empty for the next round.
    sheets->present(new QWidget, nullptr, nullptr);
    EXPECT_FALSE(model_->removals().folderRemoval().has_value());
    sheets->dismiss();
    // Clearing the removal takes the card away.
    ask();
    // The other direction: here the model drops the removal and the sheet follows.
    model_->removals().setFolderRemoval(std::nullopt);
    EXPECT_EQ(sheets->card(), nullptr);
    // Settles first, so that a request set off by one of the three endings would have arrived
    // before the check. None may have asked the backend to remove the folder.
    harness_.settle();
    EXPECT_TRUE(
        harness_
            .requests<palomir::v1::RemoveFolderRequest>("palomir.v1.CatalogService/RemoveFolder")
            .empty());
    // Another view's sheet leaves a pending removal alone while the sidebar is hidden.
    sidebar->hide();
    // With the sidebar hidden, the sheet that comes and goes belongs to someone else. Its end must
    // not be taken for a decision about this removal, which therefore stays pending.
    model_->removals().setFolderRemoval(LibraryModel::FolderRemoval("/p/Later", 5, 0));
    sheets->present(new QWidget, nullptr, nullptr);
    sheets->dismiss();
    EXPECT_TRUE(model_->removals().folderRemoval().has_value());
}

TEST_F(LibrarySidebarTest, TheImportButtonAsksThePrompt) {
    struct Counting final : ImportPrompt {
        // Counts the call and returns no files, as when nothing is chosen. The count goes up when
        // the coroutine's body runs, which is why the test settles before reading it.
        client::Task<QList<QUrl>> choose(QString, QString) override {
            ++asked;
            co_return QList<QUrl>();
        }
        int asked = 0;
    };
    // The test keeps its own share of the prompt, so it can read the count after handing the
    // prompt to the model.
    auto prompt = std::make_shared<Counting>();
    model_->setImportPrompt(prompt);
    testing::Scene scene;
    auto* sidebar = new LibrarySidebar(*model_, nullptr, nullptr, &scene.root);
    sidebar->setGeometry(0, 0, 240, 400);
    scene.root.show();
    EXPECT_EQ(sidebar->importButton()->help(), viewString("library.command.import"));
    EXPECT_EQ(sidebar->importButton()->side(), 28);
    QTest::mouseClick(sidebar->importButton(), Qt::LeftButton);
    harness_.settle();
    EXPECT_EQ(prompt->asked, 1);
}

TEST_F(LibrarySidebarTest, GrabsByDayAndByNight) {
    // The scene and sidebar are made anew for each ground and go at the end of the round, but the
    // model is shared by both, so each round has to leave it as it found it.
    for (style::Ground ground : {style::Ground::day, style::Ground::night}) {
        testing::Scene scene(ground);
        scene.root.resize(240, 560);
        auto* column = new QVBoxLayout(&scene.root);
        column->setContentsMargins(0, 0, 0, 0);
        auto* foot = new design::IconButton("photo.on.rectangle", "Foot", false, 28, nullptr);
        auto* sidebar = new LibrarySidebar(*model_, foot, nullptr);
        column->addWidget(sidebar);
        // Changes a copy of the current filter, so that just the source differs and the Alps row
        // is highlighted in the picture.
        LibraryFilter filter = model_->filter();
        filter.source = LibrarySource::folder("/p/Trips/Alps");
        model_->setFilter(filter);
        // Answers the loads after the filter change, so the window is not shown and grabbed with
        // them still open.
        palomir::testing::answerLoads(harness_, palomir::v1::QueryVersionsResponse());
        scene.root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
        testing::saveShot(scene.root, "sidebar-" + testing::groundName(ground));
        // Puts the default filter back and answers its loads, so that the night round starts from
        // the same state as the day round.
        model_->setFilter(LibraryFilter());
        palomir::testing::answerLoads(harness_, palomir::v1::QueryVersionsResponse());
    }
}

}  // namespace
}  // namespace palomir::library
