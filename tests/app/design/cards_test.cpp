/*
 * Drives the card widgets with synthetic clicks, keys and one drag, then checks their geometry,
 * painted pixels, accessibility data and callbacks. A Scene supplies the root widget, the ground
 * and, where motion matters, a ticker and a clock advanced by hand; widgets go under its root, are
 * shown, and are then measured or grabbed as an image. Two helpers provide content: a widget of
 * one flat colour and a column of themed labels. A section's open state lives outside it in
 * Expansion, whose closures read it and count writes, so a test can tell how often a click really
 * toggled.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDrag>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "design_scene.hpp"
#include "event_loop.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/card_section.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/style_texts.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::design {
namespace {

using namespace std::chrono_literals;
using testing::describe;
using testing::near;
using testing::Scene;

// Content that fills its whole rectangle with one colour.
class SolidCardGround final : public QWidget {
  public:
    // The size only feeds sizeHint(). The section tests pass a height of 60 and find it again in
    // the expanded height, while the first card test overrides the default with setGeometry().
    explicit SolidCardGround(QColor color, QSize size = QSize(200, 120))
        : color_(color), size_(size) {}
    QSize sizeHint() const override { return size_; }

  protected:
    // The fill is flat, without border or text, so a test can compare a pixel with the exact
    // colour.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

  private:
    QColor color_;
    QSize size_;
};

// Returns the column without a parent; the caller hands it to a card. The ink is a function of the
// theme and not a fixed colour, so the same text works on whichever ground the scene uses.
QWidget* textColumn(const QStringList& lines) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    for (const QString& line : lines) {
        layout->addWidget(new TextLabel(
            line, style::Typography::body(), [](const style::Theme& t) { return t.primaryInk(); },
            true));
    }
    return column;
}

TEST(Card, ClipsItsContentToTheShapeAndRimsOnlyWhenAccented) {
    Scene scene(style::Ground::night);
    // Both cards hold the same red content at the same size, so the accent is the one thing that
    // sets them apart.
    Card* plain = Card::standard(new SolidCardGround(Qt::red), false, &scene.root);
    Card* accented = Card::standard(new SolidCardGround(Qt::red), true, &scene.root);
    plain->setGeometry(20, 20, 200, 120);
    accented->setGeometry(250, 20, 200, 120);
    scene.root.show();
    const QImage image = scene.grab();
    // A corner outside the 16-point rounding shows the backdrop, the middle the content.
    EXPECT_TRUE(near(image.pixelColor(21, 21), scene.backdrop(), 6))
        << describe(image.pixelColor(21, 21));
    // (120, 80) is the centre of the first card: 20 + 200 / 2 and 20 + 120 / 2. It lies far from
    // the rounding and the edge, so the colour has to match exactly.
    EXPECT_EQ(image.pixelColor(120, 80), QColor(Qt::red));
    EXPECT_EQ(plain->accentRim(), nullptr);
    // An ASSERT stops the test here, because the next lines dereference the rim.
    ASSERT_NE(accented->accentRim(), nullptr);
    EXPECT_EQ(accented->accentRim()->host(), accented);
    EXPECT_EQ(accented->accentRim()->parentWidget(), &scene.root)
        << "a sibling, so its glow spreads past the card";
    // The rim lies over the content: the accent shows on the content's edge.
    const QColor rim = image.pixelColor(350, 20);
    // Pure red has no green, so a green value above 100 has to come from the rim. The pixel is the
    // middle of the top edge: 250 + 200 / 2 = 350.
    EXPECT_GT(rim.green(), 100) << describe(rim);
    // The rim is a separate widget under the scene root, so the card has to drop it itself when
    // the accent goes off.
    accented->setAccented(false);
    EXPECT_EQ(accented->accentRim(), nullptr);
}

TEST(Card, PromptCardsAreExactly460Wide) {
    Scene scene(style::Ground::night);
    Card* card = promptCard(textColumn({"Copy the photos into the library?"}), &scene.root);
    // No layout or setGeometry() is involved: adjustSize() takes the card's own size hint, so the
    // 460 comes from the card.
    card->adjustSize();
    EXPECT_EQ(card->width(), 460);
    EXPECT_FALSE(card->isAccented());
    // content() is a wrapper around the column given to promptCard(). The search returns the
    // column itself, whose x is relative to that wrapper, so 0 means it starts at the left edge
    // and is not centred.
    QWidget* content = card->content()->findChild<QWidget*>();
    ASSERT_NE(content, nullptr);
    scene.root.show();
    EXPECT_EQ(content->x(), 0) << "leading alignment";
}

// Holds the open state that a section only reads and writes through closures. Both closures
// capture this, so the object must stay in place and outlive the section; the tests declare it
// before the section for that reason.
struct Expansion {
    bool value = false;
    int writes = 0;
    CardSection::Get get() {
        return [this] { return value; };
    }
    CardSection::Set set() {
        return [this](bool v) {
            value = v;
            ++writes;
        };
    }
};

TEST(CardSection, AnyPointOfTheHeaderTogglesWhileTheAccessoryKeepsItsClicks) {
    Scene scene(style::Ground::night, true);
    Expansion expansion;
    int accessoryClicks = 0;
    auto* accessory =
        new IconButton(style::symbol("xmark"), "Reset", false, 20, [&] { ++accessoryClicks; });
    // The section lives on the stack but has the scene root as parent. Declared after the scene,
    // it is destroyed first and leaves the parent's child list; in the other order the root would
    // try to delete a stack object.
    CardSection section("Light", expansion.get(), expansion.set(), nullptr, accessory,
                        new SolidCardGround(Qt::darkCyan, {200, 60}), scene.ticker, &scene.root);
    // No layout manages the scene root here, so the section gets its size by hand, with the height
    // it asks for while collapsed.
    section.setGeometry(10, 10, 300, section.sizeHint().height());
    scene.root.show();
    EXPECT_EQ(section.sizeHint().height(), 32) << "collapsed: the header alone";
    EXPECT_FALSE(section.content()->isVisible());
    // The header's start, the chevron, the empty stretch, just before the accessory, its ends.
    const QPoint points[] = {{1, 1}, {14, 16}, {150, 16}, {270, 16}, {299, 31}, {60, 30}};
    bool expected = false;
    for (const QPoint& point : points) {
        // The click goes to the header widget directly, and the point is in the header's own
        // coordinates: (299, 31) is the last pixel of a 300 by 32 header.
        QTest::mouseClick(section.header(), Qt::LeftButton, {}, point);
        expected = !expected;
        EXPECT_EQ(expansion.value, expected) << point.x() << "," << point.y();
    }
    // Six clicks must give six writes, one per toggle. The even number also leaves the value false
    // again, so the section is collapsed for the checks below.
    EXPECT_EQ(expansion.writes, 6);
    // The accessory sits at the trailing end, over the header, and takes its own clicks.
    EXPECT_EQ(accessory->geometry(), QRect(300 - 12 - 20, 6, 20, 20));
    QTest::mouseClick(accessory, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(accessoryClicks, 1);
    EXPECT_EQ(expansion.writes, 6);

    // Expanded: the content 12 at the sides, 2 below the header and 10 above the bottom.
    expansion.value = true;
    section.expansionChanged();
    EXPECT_EQ(section.sizeHint().height(), 32 + 2 + 60 + 10);
    // The hint grows to 104, but nothing applies it, so the test resizes the section before
    // reading the content's place: 300 - 2 × 12 = 276 wide, starting at 32 + 2 = 34.
    section.resize(300, section.sizeHint().height());
    EXPECT_EQ(section.content()->geometry(), QRect(12, 34, 276, 60));
    EXPECT_TRUE(section.content()->isVisible());
}

TEST(CardSection, ChevronAndContentMoveWithTheSpringOrAtOnce) {
    // The same toggle runs with motion and with reduced motion. The end state is the same, 90
    // degrees and the full height; only the way there differs.
    for (const bool reduce : {false, true}) {
        Scene scene(style::Ground::night, reduce);
        Expansion expansion;
        CardSection section("Colour", expansion.get(), expansion.set(), nullptr, nullptr,
                            new SolidCardGround(Qt::darkCyan, {200, 60}), scene.ticker,
                            &scene.root);
        scene.root.show();
        EXPECT_EQ(section.chevronDegrees(), 0);
        section.toggle();
        EXPECT_TRUE(expansion.value);
        if (reduce) {
            EXPECT_FALSE(section.isMoving());
            EXPECT_EQ(section.chevronDegrees(), 90);
            EXPECT_EQ(section.sizeHint().height(), 104);
        } else {
            EXPECT_TRUE(section.isMoving());
            // The test advances the time itself and does not wait. At 50 ms the spring must be
            // somewhere between its ends, so the checks only bound it: above 0 and below 90
            // degrees, above 32 and below 104 in height. Two seconds are enough for it to settle.
            scene.clock.advance(50ms);
            EXPECT_GT(section.chevronDegrees(), 0);
            EXPECT_LT(section.chevronDegrees(), 90);
            EXPECT_GT(section.sizeHint().height(), 32);
            EXPECT_LT(section.sizeHint().height(), 104);
            scene.clock.advance(2s);
            EXPECT_FALSE(section.isMoving());
            // The spring arrives by calculation, so a tiny rounding difference is allowed here,
            // while the reduced path must give exactly 90.
            EXPECT_NEAR(section.chevronDegrees(), 90, 1e-9);
        }
    }
}

TEST(CardSection, HeaderIsAHeadingWithItsValue) {
    Scene scene(style::Ground::night, true);
    Expansion expansion;
    // The accessory and the content are both null: the header has to work without them.
    CardSection section("Detail", expansion.get(), expansion.set(), nullptr, nullptr, nullptr,
                        scene.ticker, &scene.root);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(section.header());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Heading);
    EXPECT_EQ(face->text(QAccessible::Name), "Detail");
    const QString collapsed =
        client::Strings::launch().text(style::designSystemText("designSystem.section.collapsed"));
    const QString expanded =
        client::Strings::launch().text(style::designSystemText("designSystem.section.expanded"));
    // If both keys gave the same text, the two value checks below would pass without proving
    // anything.
    EXPECT_NE(collapsed, expanded);
    EXPECT_EQ(face->text(QAccessible::Value), collapsed);
    // The press goes through the accessibility interface, as assistive technology would send it,
    // and must reach the same set closure as a click. The value text and the expanded state must
    // then follow.
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(expansion.value);
    EXPECT_EQ(face->text(QAccessible::Value), expanded);
    EXPECT_TRUE(face->state().expanded);
}

TEST(CardSection, AHeaderDragCarriesTheClosuresTextWithTheTitleChip) {
    Scene scene(style::Ground::night, true);
    Expansion expansion;
    CardSection plain("Tone", expansion.get(), expansion.set(), nullptr, nullptr, nullptr,
                      scene.ticker, &scene.root);
    // Without a drag closure there is nothing to carry, so callers must expect a null result from
    // headerDragData().
    EXPECT_FALSE(plain.hasDrag());
    EXPECT_EQ(plain.headerDragData(), nullptr);
    CardSection section(
        "Tone", expansion.get(), expansion.set(), [] { return QString("inspector.group.tone"); },
        nullptr, nullptr, scene.ticker, &scene.root);
    section.setGeometry(10, 60, 300, 32);
    scene.root.show();
    // Each call hands over a new owner of the data, held here by the unique_ptr; the drag further
    // down builds its own.
    const std::unique_ptr<QMimeData> data = section.headerDragData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "inspector.group.tone");
    const QPixmap chip = section.headerDragPixmap();
    EXPECT_EQ(chip.deviceIndependentSize().height(), 32);
    // The title was given as "Tone" but the chip shows it in capitals, so "TONE" is what has to be
    // measured. The chip is that width, rounded up to a whole point, plus 20.
    const double title =
        QFontMetricsF(style::sectionLabel(QColor()).font).horizontalAdvance("TONE");
    EXPECT_EQ(chip.deviceIndependentSize().width(), std::ceil(title) + 20);
    const QImage chipImage = chip.toImage();
    EXPECT_TRUE(near(chipImage.pixelColor(4, 16), scene.context->theme().cardFill()));
    EXPECT_EQ(chipImage.pixelColor(0, 0).alpha(), 0) << "rounded corners";
    testing::saveShot(chipImage, "design_section_drag_chip_night");

    // A press and a move past the drag distance start an inner drag; the section does not toggle.
    QTest::mousePress(section.header(), Qt::LeftButton, {}, QPoint(40, 16));
    // During a move no button changes, so button() is NoButton, while buttons() says that the left
    // one is still held. From (40, 16) to (80, 20) is 40 across and 4 down, well past Qt's default
    // start distance of 10.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 20),
                     section.header()->mapToGlobal(QPointF(80, 20)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(section.header(), &move);
    // The offscreen platform ends the drag at once; the QDrag lives until the next turn of the
    // loop.
    auto* drag = section.header()->findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->mimeData()->text(), "inspector.group.tone");
    EXPECT_EQ(drag->pixmap().deviceIndependentSize(), chip.deviceIndependentSize());
    // The release that ends a drag must not count as a click. The click below then shows that the
    // header has left its drag state.
    QTest::mouseRelease(section.header(), Qt::LeftButton, {}, QPoint(80, 20));
    EXPECT_EQ(expansion.writes, 0);
    // A click still toggles.
    QTest::mouseClick(section.header(), Qt::LeftButton, {}, QPoint(40, 16));
    EXPECT_EQ(expansion.writes, 1);
}

TEST(ErrorNotice, LongSubjectsElideInTheMiddleAndTheWidthStaysAt460) {
    for (const style::Ground ground : style::kAllGrounds) {
        Scene scene(ground);
        scene.root.resize(700, 300);
        int dismissed = 0;
        const QString subject =
            "/home/someone/Pictures/2026/December/a very long folder name/DSCF0042.RAF";
        auto* notice = new ErrorNotice(
            "The photo could not be opened", subject, [&] { ++dismissed; }, &scene.root);
        // The subject and the dismiss closure are both optional. Without a subject no label is
        // created at all, so subjectLabel() may be null.
        auto* bare = new ErrorNotice("Export failed", std::nullopt, nullptr, &scene.root);
        auto* column = new QVBoxLayout(&scene.root);
        column->addWidget(notice, 0, Qt::AlignHCenter);
        column->addWidget(bare, 0, Qt::AlignHCenter);
        // The stretch takes the spare height, so the notices keep their own heights at the top.
        column->addStretch(1);
        scene.root.show();
        EXPECT_LE(notice->width(), 460);
        EXPECT_EQ(bare->subjectLabel(), nullptr);
        ASSERT_NE(notice->subjectLabel(), nullptr);
        EXPECT_EQ(notice->subjectLabel()->font(), style::Typography::numeric());
        EXPECT_EQ(notice->dismissButton()->side(), 22);
        EXPECT_EQ(
            notice->dismissButton()->help(),
            client::Strings::launch().text(style::designSystemText("designSystem.notice.dismiss")));
        testing::saveShot(scene.grab(), "design_error_notices_" + testing::groundName(ground));

        // Narrower space shrinks the notice; the subject keeps one line, cut in its middle.
        scene.root.resize(260, 300);
        // The resize only requests a new layout; the pending events have to run before the widths
        // and the shortened text are up to date.
        palomir::testing::runPending();
        EXPECT_LE(notice->width(), 260);
        const QString shown = notice->subjectLabel()->shownText();
        // U+2026 is the ellipsis. Together with the two checks below it proves a cut in the
        // middle: the start of the path and the file extension both survive.
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith("/home")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(".RAF")) << shown.toStdString();
        // A wrapped subject would be taller than its one-line hint.
        EXPECT_EQ(notice->subjectLabel()->height(), notice->subjectLabel()->sizeHint().height());
        testing::saveShot(scene.grab(),
                          "design_error_notice_narrow_" + testing::groundName(ground));

        QTest::mouseClick(notice->dismissButton(), Qt::LeftButton, {}, QPoint(11, 11));
        EXPECT_EQ(dismissed, 1);
        EXPECT_TRUE(notice->isVisible()) << "the caller removes it";
    }
}

TEST(ConfirmationCard, ReturnKeepsThroughTheSheetPresenter) {
    for (const bool withWarning : {false, true}) {
        // The card with a warning on the day ground, the plain one at night.
        Scene scene(withWarning ? style::Ground::day : style::Ground::night);
        scene.root.resize(640, 420);
        scene.root.show();
        // The closures only record the answer and do not close the sheet, so the card is still
        // there for the second answer.
        std::vector<std::string> answers;
        auto* card = new ConfirmationCard(
            "Remove the folder from the library?",
            "Its 1,204 photos leave the library; the files stay on the disk.",
            withWarning ? std::optional<QString>("Edits made to these photos are lost.")
                        : std::nullopt,
            "Remove", "Keep", [&] { answers.push_back("action"); },
            [&] { answers.push_back("keep"); });
        card->present(SheetPresenter::of(&scene.root));
        EXPECT_TRUE(scene.context->isWorkspaceCovered());
        EXPECT_EQ(card->width(), 400);
        EXPECT_TRUE(card->keepButton()->isDefault());
        // The keep button stands at the trailing end, after the action.
        EXPECT_GT(card->keepButton()->x(), card->actionButton()->x());
        // The warning adds exactly one item to the layout.
        EXPECT_EQ(card->layout()->count(), withWarning ? 5 : 4);
        const QImage image = scene.grab();
        const QPoint corner = card->mapTo(&scene.root, QPoint(0, 0));
        EXPECT_TRUE(near(image.pixelColor(corner), scene.context->theme().cardFill()))
            << "a plain rectangle, no rounding";
        testing::saveShot(
            image, withWarning ? "design_confirmation_warning_day" : "design_confirmation_night");
        // The key goes to the parent of the presented card and not to the button, so this covers
        // the presenter's route from Return to the default button.
        QTest::keyClick(SheetPresenter::of(&scene.root)->card()->parentWidget(), Qt::Key_Return);
        EXPECT_EQ(answers, std::vector<std::string>{"keep"});
        QTest::mouseClick(card->actionButton(), Qt::LeftButton, {}, QPoint(20, 14));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(answers, (std::vector<std::string>{"keep", "action"}));
    }
}

TEST(PromptStack, CardsStackInTheMiddleTenApart) {
    for (const style::Ground ground : style::kAllGrounds) {
        Scene scene(ground);
        scene.root.resize(640, 480);
        scene.root.show();
        auto* stack = new PromptStack;
        Card* first = promptCard(
            textColumn({"Copy 12 photos into the library?", "They stay where they are too."}));
        Card* second = promptCard(textColumn({"Share anonymous usage statistics?"}));
        // The cards were made without a parent; the order of the calls is the order from top to
        // bottom.
        stack->addPrompt(first);
        stack->addPrompt(second);
        SheetPresenter::of(&scene.root)->present(stack, nullptr, nullptr);
        // The positions below are valid only after the layout has run.
        QCoreApplication::processEvents();
        EXPECT_EQ(second->y() - (first->y() + first->height()), 10);
        // Both geometries are in the stack's coordinates, so their union can be mapped to the root
        // in one step.
        const QRect both = first->geometry().united(second->geometry());
        const QPoint middle = stack->mapTo(&scene.root, both.center());
        // The root is 640 by 480, so its middle is (320, 240). One point of slack covers the
        // rounding of odd sizes.
        EXPECT_NEAR(middle.x(), 320, 1);
        EXPECT_NEAR(middle.y(), 240, 1);
        testing::saveShot(scene.grab(), "design_prompt_stack_" + testing::groundName(ground));
    }
}

}  // namespace
}  // namespace palomir::design
