// The About window offscreen over an acknowledgements file the test writes:
// where each entry shows, its notice, its links and its selectable texts,
// the header's lines, and a theme that follows the settings live.
#include "palomir/settings/about_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "palomir/client/strings.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "settings_scene.hpp"

namespace palomir::settings {
namespace {

// Builds one component with everything but the notice filled in. Version and text derive from the
// name, so "zlib" gives "zlib 1.0" and "<b>zlib</b> authors". The markup is deliberate: a label
// that read it as rich text would lose the tags, and the selectable-text test looks for them.
QJsonObject entry(const QString& group, const QString& name, const QString& source,
                  std::optional<QString> notice = std::nullopt) {
    QJsonObject object{{"group", group},
                       {"name", name},
                       {"version", name + " 1.0"},
                       {"license", "MIT"},
                       {"source", source},
                       {"texts", QJsonArray{QJsonObject{{"title", "Copyright"},
                                                        {"text", "<b>" + name + "</b> authors"}}}}};
    // Without a notice the key is left out, not written as an empty string, so entries with and
    // without one both reach the view.
    if (notice) object.insert("notice", *notice);
    return object;
}

// Gives a test a private folder, a settings scene and an opener. Views are locals of the tests and
// so end before these members, which they take at construction. Keep it that way when adding a
// view as a member: it would have to be declared last.
class AboutViewTest : public ::testing::Test {
  protected:
    // Writes the entries as the acknowledgements file and returns its path.
    QString write(const QJsonArray& entries) {
        // The name is fixed, so a second call in the same test replaces the first file. Write the
        // entries before making the view that is to show them.
        QString path = folder.filePath(QStringLiteral("Acknowledgements.json"));
        QFile file(path);
        // EXPECT, because the ASSERT macros return without a value and do not compile in a
        // function that returns a path. Truncate keeps the tail of a longer earlier file from
        // spoiling the JSON.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"components", entries}}).toJson());
        return path;
    }
    // Shows the view before handing it out, since isVisible() on a child is true only when its
    // ancestors are shown too.
    std::unique_ptr<AboutView> make(AboutFacts facts) {
        auto view = std::make_unique<AboutView>(scene.settings, std::move(facts), opener);
        view->show();
        return view;
    }
    // Version "1.2 Beta" and build "42" are what the header and notice checks count on; changing
    // them here changes the expected texts below.
    AboutFacts facts(const QString& file) {
        return AboutFacts{"1.2 Beta", "42", "Copyright © 2026 the Palomir developers",
                          QUrl(QStringLiteral("https://palomir.example/about")), file};
    }
    // Reduces rows to their entry names in row order, so a comparison checks order as well as
    // membership.
    static std::vector<QString> names(const std::vector<AcknowledgementRow*>& rows) {
        std::vector<QString> result;
        for (const AcknowledgementRow* row : rows) result.push_back(row->entry().name);
        return result;
    }

    QTemporaryDir folder;
    testing::SettingsScene scene;
    // Keeps the opened addresses in order for the whole test, so later checks see earlier clicks
    // as well.
    testing::RecordingOpener opener;
};

TEST_F(AboutViewTest, EntriesShowUnderTheGroupTheirIdentifierNamesExactly) {
    struct Case {
        const char* name;
        QJsonArray entries;
        std::vector<QString> software;
        std::vector<QString> data;
        std::vector<QString> models;
    };
    // The first case mixes the groups in the file, so Places and Shores must come together in file
    // order with zlib taken out from between them. The second holds four entries of which two may
    // show: "Data" differs from "data" by one letter's case, and "extras" is no group at all.
    const Case cases[] = {
        {"data, software, data: the models title alone",
         {entry("data", "Places", "https://places.example/"),
          entry("software", "zlib", "https://zlib.example/"),
          entry("data", "Shores", "https://shores.example/")},
         {"zlib"},
         {"Places", "Shores"},
         {}},
        {"other letter case and other groups are not shown",
         {entry("Data", "Capital", "https://capital.example/"),
          entry("models", "Segmenter", "https://seg.example/"),
          entry("extras", "Other", "https://other.example/"),
          entry("software", "zlib", "https://zlib.example/")},
         {"zlib"},
         {},
         {"Segmenter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = make(facts(write(c.entries)));
        // Entries without a matching group are still loaded: the second case counts four
        // acknowledgements here but only two rows below.
        EXPECT_EQ(view->acknowledgements().size(), std::size_t(c.entries.size()));
        EXPECT_EQ(names(view->rows("software")), c.software);
        EXPECT_EQ(names(view->rows("data")), c.data);
        EXPECT_EQ(names(view->rows("models")), c.models);
        // Counts rows in the whole widget tree, which catches a row placed under no group or under
        // two. For the second case the sum is 1 + 0 + 1 = 2.
        EXPECT_EQ(view->findChildren<AcknowledgementRow*>().size(),
                  qsizetype(c.software.size() + c.data.size() + c.models.size()));
        // The titles in their order, each shown with or without rows.
        int previous = -1;
        for (const QString& group : AboutView::groups()) {
            SCOPED_TRACE(group.toStdString());
            design::TextLabel* title = view->groupTitle(group);
            ASSERT_NE(title, nullptr);
            EXPECT_TRUE(title->isVisible());
            EXPECT_EQ(title->text(),
                      settingsText(AboutView::groupTitleKey(group)).resolved().toUpper());
            // Mapped into the view's coordinates, because y() alone is relative to a title's own
            // parent and could not be compared between titles. Starting from -1 lets the first
            // title sit at 0.
            const int y = title->mapTo(view.get(), QPoint()).y();
            EXPECT_GT(y, previous);
            previous = y;
        }
    }
    // An unknown group falls back to the software title's key, though its entries get no row.
    // STREQ compares the characters; EQ would compare two pointers.
    EXPECT_STREQ(AboutView::groupTitleKey("Data"), "about.group.software");
}

TEST_F(AboutViewTest, RowsStartCollapsedAndOpenOneByOneWithSelectablePlainTexts) {
    // The first entry has a notice with a version token and the second has none; the second also
    // serves as the row that must stay closed.
    const auto view = make(
        facts(write({entry("software", "zlib", "https://zlib.example/", "Built for {version}."),
                     entry("software", "libpng", "http://libpng.example/")})));
    const std::vector<AcknowledgementRow*> rows = view->rows("software");
    ASSERT_EQ(rows.size(), 2u);
    for (AcknowledgementRow* row : rows) EXPECT_FALSE(row->isExpanded());
    // The content is not built until a row is first opened, so callers must expect null before
    // that.
    EXPECT_EQ(rows[0]->content(), nullptr);

    QTest::mouseClick(rows[0]->header(), Qt::LeftButton);
    ASSERT_TRUE(rows[0]->isExpanded());
    EXPECT_FALSE(rows[1]->isExpanded());
    ASSERT_NE(rows[0]->content(), nullptr);
    EXPECT_TRUE(rows[0]->content()->isVisible());
    std::vector<QString> texts;
    for (const QLabel* label : rows[0]->content()->findChildren<QLabel*>()) {
        texts.push_back(label->text());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    }
    // The notice with the version token, then the titled text verbatim.
    EXPECT_EQ(texts,
              (std::vector<QString>{"Built for 1.2-beta.", "COPYRIGHT", "<b>zlib</b> authors"}));

    QTest::mouseClick(rows[0]->header(), Qt::LeftButton);
    EXPECT_FALSE(rows[0]->isExpanded());
    // Closing hides the content but keeps it: the pointer that was null before the first click is
    // still valid here.
    EXPECT_FALSE(rows[0]->content()->isVisible());
}

TEST_F(AboutViewTest, SourcesThatAreWebAddressesOpenThroughTheOpener) {
    // Only http and https sources become links. The ftp address parses as a URL too, so having a
    // scheme is not enough.
    const std::pair<QString, bool> sources[] = {
        {"https://zlib.example/", true},
        {"http://libpng.example/", true},
        {"ftp://files.example/zlib.tar.gz", false},
        {"Debian package zlib1g", false},
    };
    QJsonArray entries;
    for (const auto& [source, link] : sources) entries.append(entry("software", source, source));
    const auto view = make(facts(write(entries)));
    const std::vector<AcknowledgementRow*> rows = view->rows("software");
    ASSERT_EQ(rows.size(), std::size(sources));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(sources[i].first.toStdString());
        rows[i]->setExpanded(true);
        // Checks both directions at once: a link where one is expected and null where none is.
        // ASSERT, because the lines below act on the link.
        ASSERT_EQ(rows[i]->sourceLink() != nullptr, sources[i].second);
        // The rest of the row stays.
        EXPECT_FALSE(rows[i]->content()->findChildren<QLabel*>().isEmpty());
        if (!rows[i]->sourceLink()) continue;
        EXPECT_EQ(rows[i]->sourceLink()->text(), sources[i].first);
        QTest::mouseClick(rows[i]->sourceLink(), Qt::LeftButton);
        ASSERT_FALSE(opener.opened.empty());
        EXPECT_EQ(opener.opened.back(), QUrl(sources[i].first));
    }
    // Two links were clicked, once apiece, so two addresses in total shows that no click opened
    // twice and that expanding a row opens nothing.
    EXPECT_EQ(opener.opened.size(), 2u);
}

TEST_F(AboutViewTest, TheHeaderTellsVersionCopyrightAndTheWebSite) {
    // A file with an empty component list, shared by the blocks below so that only the header
    // facts vary.
    const QString file = write({});
    {
        const auto view = make(facts(file));
        EXPECT_EQ(view->versionLine()->text(),
                  client::Strings::launch().format(settingsText("about.version %@ %@"),
                                                   {QString("1.2 Beta"), QString("42")}));
        ASSERT_NE(view->copyrightLine(), nullptr);
        EXPECT_EQ(view->copyrightLine()->text(),
                  QStringLiteral("Copyright © 2026 the Palomir developers"));
        ASSERT_NE(view->webSiteLink(), nullptr);
        // The link shows the host alone, while the click below must open the full address with its
        // path.
        EXPECT_EQ(view->webSiteLink()->text(), QStringLiteral("palomir.example"));
        QTest::mouseClick(view->webSiteLink(), Qt::LeftButton);
        EXPECT_EQ(opener.opened, (std::vector<QUrl>{QUrl("https://palomir.example/about")}));
    }
    {
        // No copyright text: no line and no gap; no address, or one that is not
        // https: no link.
        for (const std::optional<QUrl>& site :
             {std::optional<QUrl>(), std::optional<QUrl>(QUrl("http://palomir.example/"))}) {
            // Unlike an entry's source, the web site must be https, so the plain http address
            // gives no link here.
            const auto view = make(AboutFacts{"", "", "", site, file});
            // Empty version and build still leave the line in place, with both placeholders filled
            // by empty text.
            EXPECT_EQ(view->versionLine()->text(),
                      client::Strings::launch().format(settingsText("about.version %@ %@"),
                                                       {QString(), QString()}));
            EXPECT_EQ(view->copyrightLine(), nullptr);
            EXPECT_EQ(view->webSiteLink(), nullptr);
        }
    }
    {
        const auto view = make(AboutFacts{"1.2", "7", "", QUrl("https://palomir.example/"), file});
        ASSERT_EQ(view->copyrightLine(), nullptr);
        ASSERT_NE(view->webSiteLink(), nullptr);
        const QRect version = view->versionLine()->geometry();
        EXPECT_EQ(view->webSiteLink()->geometry().top(), version.bottom() + 1 + 14);
    }
}

TEST_F(AboutViewTest, AMissingFileLeavesTheHeadingAndTheGroupTitles) {
    // The path is given but nothing was written there, which differs from giving no path at all.
    const auto view = make(facts(folder.filePath(QStringLiteral("none.json"))));
    EXPECT_TRUE(view->acknowledgements().empty());
    for (const QString& group : AboutView::groups()) {
        EXPECT_NE(view->groupTitle(group), nullptr);
        EXPECT_TRUE(view->rows(group).empty());
    }
}

TEST_F(AboutViewTest, IsAFixedScrollAreaThatFollowsTheGroundLive) {
    // A light backdrop must not show through: the window is glass.
    scene.settings.setBackdrop(style::Backdrop::opposite);
    const auto view = make(facts(write({entry("software", "zlib", "https://zlib.example/")})));
    EXPECT_EQ(view->size(), QSize(600, 720));
    EXPECT_EQ(view->scrollArea()->size(), QSize(600, 720));
    EXPECT_EQ(view->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Grabs anew on each call, so the same probe serves before and after the switch. Lightness
    // runs from 0 to 255, and the limits 60 and 180 leave room for tints while keeping dark and
    // light well apart.
    const auto probe = [&] { return view->grab().toImage().pixelColor(24, 400); };
    EXPECT_LT(probe().lightness(), 60);
    EXPECT_EQ(style::ViewContext::of(view.get())->theme().colorScheme(), style::ColorScheme::dark);
    const QColor nightText = view->versionLine()->palette().color(QPalette::WindowText);
    // The view is not made again: background, theme and text colour must all change on the one
    // already showing.
    scene.settings.setGround(style::Ground::day);
    EXPECT_GT(probe().lightness(), 180);
    EXPECT_EQ(style::ViewContext::of(view.get())->theme().colorScheme(), style::ColorScheme::light);
    EXPECT_NE(view->versionLine()->palette().color(QPalette::WindowText), nightText);
    EXPECT_EQ(view->palette().color(QPalette::Window),
              style::ViewContext::palette(scene.settings.theme(false)).color(QPalette::Window));
}

TEST_F(AboutViewTest, Shots) {
    // The shipped acknowledgements.
    for (style::Ground ground : style::kAllGrounds) {
        scene.settings.setGround(ground);
        const QString name = ground == style::Ground::day ? "day" : "night";
        const auto view =
            make(AboutFacts{"1.2 Beta", "42", "Copyright © 2026 the Palomir developers",
                            QUrl("https://palomir.example/"), std::nullopt});
        // front() on an empty vector is undefined, so the test stops here if the acknowledgements
        // gave no software rows.
        ASSERT_FALSE(view->rows("software").empty());
        testing::saveShot(*view, QStringLiteral("settings_about_collapsed_") + name);
        AcknowledgementRow* row = view->rows("software").front();
        row->setExpanded(true);
        // The opened row must be laid out first: setValue clamps to the scroll bar's current
        // range, which is still that of the collapsed list.
        QApplication::processEvents();
        // The open row's header near the top.
        view->scrollArea()->verticalScrollBar()->setValue(
            row->mapTo(view->scrollArea()->widget(), QPoint()).y() - 120);
        QApplication::processEvents();
        testing::saveShot(*view, QStringLiteral("settings_about_open_") + name);
    }
}

}  // namespace
}  // namespace palomir::settings
