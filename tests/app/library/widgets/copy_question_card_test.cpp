// The copy question card: its title for one or several photos from a named
// application or any from an unknown one, the folder by its names below the
// home folder, answers from clicks, Return and Escape, the card's width with
// long texts, grabs day and night; and the sheet that shows it over a window
// while promised photos ask, one question after the other.

#include "palomir/library/copy_question_card.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "arriving_fakes.hpp"
#include "event_loop.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {
namespace {

using Question = PromisedPhotos::CopyQuestion;

// Stands in for the library under the sheet: a backdrop with a few tiles.
class LibraryStandIn final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        // Looked up at each paint, so a ground set after construction still reaches the backdrop.
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), theme.backdropColor());
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 12; ++i) {
            const int row = i / 6;
            // Six tiles to a row, 150 apart and 136 wide, which leaves gaps of 14. Tile 7 is in
            // row 1, column 1, at x = 174 and y = 190. The last column ends at 910, inside the 960
            // wide windows.
            const QRectF tile(24 + (i % 6) * 150, 60 + row * 130, 136, 112);
            painter.fillRect(tile, QColor::fromHsv((i * 37) % 360, 90, 150));
        }
    }
};

// The directory is a string literal set by the build, joined to the slash at compile time. mkpath
// also succeeds when the directory is already there.
void saveShot(const QImage& image, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png");
}

// Points HOME at an empty temporary folder for each test, because the card shortens folders below
// the home folder. The expected texts then do not depend on who runs the tests.
class CopyQuestionCardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Saved before the assertion: GoogleTest calls TearDown even after SetUp has failed, and
        // it would otherwise put back an empty value.
        savedHome_ = qgetenv("HOME");
        ASSERT_TRUE(home_.isValid());
        qputenv("HOME", QFile::encodeName(home_.path()));
    }
    void TearDown() override { qputenv("HOME", savedHome_); }

    // A folder below the temporary home, which the card's message writes as names joined by
    // arrows.
    QUrl inHome(const QString& path) const {
        return QUrl::fromLocalFile(home_.path() + "/" + path);
    }

    QTemporaryDir home_;
    QByteArray savedHome_;
};

TEST_F(CopyQuestionCardTest, TheTitleNamesTheCountAndTheApplicationWhenKnown) {
    const QUrl folder = inHome("Pictures/Palomir/Copies/Other");
    struct Case {
        qsizetype count;
        std::optional<QString> app;
        QString title;
    };
    // With a known application a single photo is "the photo"; without one the count is written
    // even when it is 1.
    const std::vector<Case> cases = {
        {1, QString("Photo Viewer"), "Copy the photo from Photo Viewer into the library?"},
        {3, QString("Photo Viewer"), "Copy 3 photos from Photo Viewer into the library?"},
        {1, std::nullopt, "Copy 1 photo into the library?"},
        {4, std::nullopt, "Copy 4 photos into the library?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopyQuestionCard::title(Question(QUuid::createUuid(), c.count, c.app, folder)),
                  c.title);
    }
    const QString arrow = QString::fromUtf8(" \u203A ");
    // The home folder itself is left out and only the names below it appear. The wording stays
    // plural although the question is about one photo, since the message does not follow the
    // count.
    EXPECT_EQ(CopyQuestionCard::message(Question(QUuid::createUuid(), 1, std::nullopt, folder)),
              "The photos are copied into Pictures" + arrow + "Palomir" + arrow + "Copies" + arrow +
                  "Other, where the library keeps them.");
    // A folder outside the home folder keeps its full path with slashes.
    EXPECT_EQ(CopyQuestionCard::message(Question(QUuid::createUuid(), 1, std::nullopt,
                                                 QUrl::fromLocalFile("/media/card/Copies"))),
              "The photos are copied into /media/card/Copies, where the library keeps them.");
}

TEST_F(CopyQuestionCardTest, ButtonsKeysAndTheCheckBoxGiveTheAnswers) {
    struct Case {
        const char* name;
        bool tick;
        // 0 click Copy, 1 click Cancel, 2 Return, 3 Escape.
        int act;
        // The expected pair: whether to copy, then whether to remember the choice.
        std::pair<bool, bool> answer;
    };
    // A tick counts only together with a copy. Cancel and Escape report false for both, so
    // refusing once can never be remembered as a standing answer.
    const std::vector<Case> cases = {
        {"copy", false, 0, {true, false}},
        {"copy ticked", true, 0, {true, true}},
        {"cancel ticked drops the tick", true, 1, {false, false}},
        {"return ticked", true, 2, {true, true}},
        {"return", false, 2, {true, false}},
        {"escape ticked", true, 3, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a window of its own, and with it a fresh presenter and an unticked card.
        LibraryStandIn window;
        style::ViewContext::install(&window);
        window.resize(960, 640);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        std::vector<std::pair<bool, bool>> answers;
        auto* card = new CopyQuestionCard(
            Question(QUuid::createUuid(), 2, QString("Photo Viewer"), inHome("Pictures")),
            [&](bool copy, bool remember) { answers.emplace_back(copy, remember); });
        EXPECT_FALSE(card->remember());
        design::SheetPresenter* presenter = design::SheetPresenter::of(&window);
        card->present(presenter);
        ASSERT_EQ(presenter->card(), card);
        if (c.tick) QTest::mouseClick(card->rememberBox(), Qt::LeftButton);
        EXPECT_EQ(card->remember(), c.tick);
        switch (c.act) {
            case 0:
                QTest::mouseClick(card->copyButton(), Qt::LeftButton);
                break;
            case 1:
                QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
                break;
            case 2:
                // The key goes to the card itself, so the card has to handle it whichever of its
                // controls has the focus.
                QTest::keyClick(card, Qt::Key_Return);
                break;
            default:
                QTest::keyClick(card, Qt::Key_Escape);
                break;
        }
        // Comparing the whole list also proves that the callback ran exactly once.
        EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>>{c.answer}));
        presenter->dismiss();
    }
}

TEST_F(CopyQuestionCardTest, TheCardStaysFourHundredSixtyWideAndGrowsWithLongTexts) {
    for (const style::Ground ground : {style::Ground::day, style::Ground::night}) {
        const QString groundName = ground == style::Ground::day ? "day" : "night";
        struct Case {
            const char* name;
            Question question;
        };
        const std::vector<Case> cases = {
            {"one", Question(QUuid::createUuid(), 1, QString("Photo Viewer"),
                             inHome("Pictures/Palomir/Copies/Viewer"))},
            {"many", Question(QUuid::createUuid(), 12, std::nullopt,
                              inHome("Pictures/Palomir/Copies/Other"))},
            {"long",
             Question(QUuid::createUuid(), 3,
                      QString("A Photo Application With A Remarkably Long And Descriptive Name"),
                      QUrl::fromLocalFile(
                          "/media/external-drive-with-a-long-name/Pictures/Palomir/Copies/"
                          "A Photo Application With A Remarkably Long Name"))},
        };
        // Filled in the order of the cases; the last check compares positions 2 and 0, so "long"
        // has to stay third and "one" first.
        std::vector<int> heights;
        for (const Case& c : cases) {
            LibraryStandIn window;
            style::ViewContext* context = style::ViewContext::install(&window);
            // Set before the window is shown, so the card is built and measured on the ground that
            // the picture's name states.
            context->setGroundAndBackdrop(ground, style::Backdrop::matching);
            window.resize(960, 560);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto* card = new CopyQuestionCard(c.question, [](bool, bool) {});
            card->present(design::SheetPresenter::of(&window));
            // Lets queued layout work finish; the sizes read below would otherwise be those from
            // before the texts were wrapped.
            palomir::testing::runPending();
            // The width is fixed whatever the texts, and 416 is what the insets leave for them, 44
            // less. Only the height may grow.
            EXPECT_EQ(card->card()->width(), 460) << c.name;
            EXPECT_EQ(card->titleLabel()->width(), 416) << c.name;
            // Every line shows: the labels are as tall as their wrapped text.
            EXPECT_GE(card->titleLabel()->height(), card->titleLabel()->heightForWidth(416))
                << c.name;
            EXPECT_GE(card->messageLabel()->height(), card->messageLabel()->heightForWidth(416))
                << c.name;
            // QRect::right() is the last pixel inside, left + width − 1, hence the + 1. The copy
            // button therefore ends exactly one inset before its parent's edge.
            EXPECT_EQ(card->copyButton()->geometry().right() + 1 + int(CopyQuestionCard::kInset),
                      card->copyButton()->parentWidget()->width())
                << c.name;
            heights.push_back(card->card()->height());
            // Two pictures for each case: the sheet over the window, then the card alone.
            saveShot(window.grab().toImage(),
                     QString("library_copy_question_%1_%2").arg(c.name, groundName));
            saveShot(card->grab().toImage(),
                     QString("library_copy_question_card_%1_%2").arg(c.name, groundName));
        }
        // Long texts take more lines, so the card is taller.
        EXPECT_GT(heights[2], heights[0]);
    }
}

TEST_F(CopyQuestionCardTest, TheSheetShowsEachWaitingQuestionInTurnAndPassesTheAnswerOn) {
    QTemporaryDir copies;
    QTemporaryDir cache;
    client::MemoryPreferenceStore preferences;
    Arrivals arrivals(nullptr);
    std::vector<QUrl> arrived;
    // Records each file that reaches the library, so a refused photo would show up here as an
    // extra entry.
    arrivals.setOnArrival([&](const QUuid&, const QUrl& file, bool) { arrived.push_back(file); });
    // Declared before the window, so it still exists while the window and the sheet inside it are
    // destroyed.
    PromisedPhotos promised(arrivals, QUrl::fromLocalFile(copies.path()), preferences,
                            cache.path() + "/Palomir/Arrivals");
    LibraryStandIn window;
    const style::ViewContext* context = style::ViewContext::install(&window);
    window.resize(960, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sheet = new CopyQuestionSheet(&window, promised);
    // No card is made until a question is waiting.
    EXPECT_EQ(sheet->card(), nullptr);

    auto first =
        std::make_shared<testing::FakeReceiver>(std::vector<testing::PromisedFile>{{"one.jpg"}});
    auto second =
        std::make_shared<testing::FakeReceiver>(std::vector<testing::PromisedFile>{{"two.jpg"}});
    // The first value names the folder for the copies, "Viewer", and the second is the name shown
    // in the question, "Photo Viewer".
    promised.receive({first}, CopiedPhotos::SourceApp("Viewer", "Photo Viewer"));
    // Arrives while the first question is still open, so it has to wait and must not replace the
    // card on show.
    promised.receive({second}, std::nullopt);
    ASSERT_TRUE(sheet->card());
    design::SheetPresenter* presenter = design::SheetPresenter::of(&window);
    EXPECT_EQ(presenter->card(), sheet->card());
    // While a sheet is up the workspace counts as covered, and it must be uncovered again once the
    // last question is answered.
    EXPECT_TRUE(context->isWorkspaceCovered());
    EXPECT_EQ(sheet->card()->question().app, QString("Photo Viewer"));

    // Return copies the first drop; the second's question follows.
    QTest::keyClick(sheet->card(), Qt::Key_Return);
    // The next card is there as soon as the key is handled, without a turn of the event loop. It
    // is a new card, so it is fetched from the sheet again.
    ASSERT_TRUE(sheet->card());
    EXPECT_EQ(sheet->card()->question().app, std::nullopt);
    EXPECT_EQ(presenter->card(), sheet->card());
    // Escape refuses it; the sheet goes.
    QTest::keyClick(sheet->card(), Qt::Key_Escape);
    EXPECT_EQ(sheet->card(), nullptr);
    EXPECT_FALSE(presenter->isSheetShown());
    EXPECT_FALSE(context->isWorkspaceCovered());
    // Copying goes on after the answer, so the test waits until no batch is left before looking at
    // the files.
    ASSERT_TRUE(palomir::testing::runUntil([&] { return promised.batches().empty(); }));
    // Only the accepted drop arrives, in the folder named after its source. The refused two.jpg is
    // missing from the list.
    EXPECT_EQ(arrived, std::vector<QUrl>{QUrl::fromLocalFile(copies.path() + "/Viewer/one.jpg")});
    // The box was not ticked in either answer, so the next drop must ask again.
    EXPECT_TRUE(CopiedPhotos::asksBeforeCopying(preferences));
}

}  // namespace
}  // namespace palomir::library
