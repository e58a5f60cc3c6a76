// The merge kinds as the screens show them: the texts of every kind (also
// unspecified and unknown numbers), the tile's reserved width and its title
// shrinking before it is cut, the picker's thumb (chosen, absent, sliding,
// at once under reduce motion) and its well by day and at night, and the
// merge buttons' order, enabled rule and clicks over the scripted host.

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QTest>
#include <memory>
#include <vector>

#include "library_scene.hpp"
#include "merge_fixture.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/library/merge_buttons.hpp"
#include "palomir/library/merge_kind_picker.hpp"
#include "palomir/library/merge_kind_tile.hpp"
#include "palomir/library/merge_texts.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {
namespace {

using namespace testing;
namespace v1 = palomir::v1;

// Walks one table through both key functions and both text functions, so a kind cannot have a
// title without a help text.
TEST(MergeKindTexts, EachKindHasItsTitleAndHelpAndOthersReadAsNoise) {
    // The kind is a plain int so that the table can also hold 77, which names no kind. It must
    // fall back to noise just as the unspecified kind does.
    const struct {
        int kind;
        const char* title;
        const char* help;
    } cases[] = {
        {v1::MERGE_KIND_NOISE, "library.merge.kind.noise", "library.merge.help.noise"},
        {v1::MERGE_KIND_EXPOSURE, "library.merge.kind.exposure", "library.merge.help.exposure"},
        {v1::MERGE_KIND_LIGHT_TRAILS, "library.merge.kind.lightTrails",
         "library.merge.help.lightTrails"},
        {v1::MERGE_KIND_NIGHT_SKY, "library.merge.kind.nightSky", "library.merge.help.nightSky"},
        {v1::MERGE_KIND_FOCUS, "library.merge.kind.focus", "library.merge.help.focus"},
        {v1::MERGE_KIND_PANORAMA, "library.merge.kind.panorama", "library.merge.help.panorama"},
        {v1::MERGE_KIND_UNSPECIFIED, "library.merge.kind.noise", "library.merge.help.noise"},
        {77, "library.merge.kind.noise", "library.merge.help.noise"},
    };
    for (const auto& c : cases) {
        // The number streamed after the check names the failing row, since all rows share these
        // lines.
        EXPECT_EQ(mergeKindTitleKey(v1::MergeKind(c.kind)), QString::fromLatin1(c.title)) << c.kind;
        EXPECT_EQ(mergeKindHelpKey(v1::MergeKind(c.kind)), QString::fromLatin1(c.help)) << c.kind;
        // Every key has a text of its own in the table.
        EXPECT_NE(mergeKindTitle(v1::MergeKind(c.kind)).resolved(), QString::fromLatin1(c.title));
        EXPECT_NE(mergeKindHelp(v1::MergeKind(c.kind)).resolved(), QString::fromLatin1(c.help));
    }
}

TEST(MergeTexts, ReasonsProjectionsAndMovedShares) {
    EXPECT_EQ(mergeReasonKey(v1::MERGE_REASON_UNSPECIFIED), "library.merge.reason.selected");
    EXPECT_EQ(mergeReasonKey(v1::MERGE_REASON_BRACKETS), "library.merge.reason.brackets");
    EXPECT_EQ(mergeReasonKey(v1::MERGE_REASON_REPEATS), "library.merge.reason.repeats");
    EXPECT_EQ(mergeReasonKey(v1::MERGE_REASON_LONG_EXPOSURES),
              "library.merge.reason.longExposures");
    // A number outside the enum must read like the unspecified reason, so a reason this code does
    // not know still gets a text.
    EXPECT_EQ(mergeReasonKey(v1::MergeReason(99)), "library.merge.reason.selected");
    EXPECT_EQ(projectionTitleKey(v1::PANORAMA_PROJECTION_UNSPECIFIED),
              "library.merge.projection.automatic");
    EXPECT_EQ(projectionTitleKey(v1::PANORAMA_PROJECTION_RECTILINEAR),
              "library.merge.projection.flat");
    EXPECT_EQ(projectionTitleKey(v1::PANORAMA_PROJECTION_CYLINDRICAL),
              "library.merge.projection.cylindrical");
    EXPECT_EQ(projectionTitleKey(v1::PANORAMA_PROJECTION_SPHERICAL),
              "library.merge.projection.spherical");
    EXPECT_EQ(projectionTitleKey(v1::PanoramaProjection(42)), "library.merge.projection.automatic");

    // Below a tenth there is no percentage. From there the share is rounded to whole percent with
    // halves going up, and capped at 100: 0.125 is 12.5 and gives 13, 0.994 gives 99, and 7.5
    // gives 100. Negative, NaN and infinite shares give none, so infinity is not treated as a
    // large share to be capped.
    const struct {
        double moved;
        std::optional<std::int64_t> percent;
    } shares[] = {{0, std::nullopt},
                  {0.09, std::nullopt},
                  {0.1, 10},
                  {0.125, 13},
                  {0.135, 14},
                  {0.994, 99},
                  {1.0, 100},
                  {7.5, 100},
                  {-0.5, std::nullopt},
                  {std::nan(""), std::nullopt},
                  {INFINITY, std::nullopt}};
    for (const auto& s : shares) EXPECT_EQ(movedPercent(s.moved), s.percent) << s.moved;
}

TEST(MergeKindTile, ReservesTheBoldWidthAndShrinksALongTitleBeforeCuttingIt) {
    const QString title = mergeKindTitle(v1::MERGE_KIND_LIGHT_TRAILS).resolved();
    const double bold = QFontMetricsF(style::Typography::label()).horizontalAdvance(title);
    // The width is rounded up before the margin is added, so a title 71.3 wide asks for 72 + 8 =
    // 80. Rounding down could leave the title a fraction short of room.
    EXPECT_EQ(MergeKindTile::idealWidth(title), std::ceil(bold) + 8);
    // Room enough: full size, uncut, in either form.
    for (const bool chosen : {false, true}) {
        // The same room is given to both forms. As the tile reserves the bold width even for a
        // plain title, choosing it need not change its width.
        const MergeKindTile::FittedTitle fitted = MergeKindTile::fitTitle(title, chosen, bold);
        EXPECT_EQ(fitted.scale, 1);
        EXPECT_EQ(fitted.text, title);
        EXPECT_EQ(fitted.font.bold(), chosen);
    }
    // A little short: shrunk, still whole.
    const MergeKindTile::FittedTitle shrunk = MergeKindTile::fitTitle(title, true, bold * 0.8);
    // With room for 80 of 100, the scale may be at most 0.8, give or take rounding, but must stay
    // above the floor of 0.75, where cutting would begin.
    EXPECT_LE(shrunk.scale, 0.8 + 1e-9);
    EXPECT_GT(shrunk.scale, 0.75);
    EXPECT_EQ(shrunk.text, title);
    // Far too short: three quarters, then cut on one line.
    const MergeKindTile::FittedTitle cut = MergeKindTile::fitTitle(title, false, bold * 0.5);
    // Shrinking stops at three quarters. A title 100 wide would still need 75 there, so with room
    // for 50 it has to be cut as well.
    EXPECT_EQ(cut.scale, 0.75);
    EXPECT_NE(cut.text, title);
    EXPECT_TRUE(cut.text.endsWith(QChar(0x2026)));
    // Measured in the font that fitTitle returned, which is already shrunk; the unshrunk font
    // would give too large a width.
    EXPECT_LE(QFontMetricsF(cut.font).horizontalAdvance(cut.text), bold * 0.5);
}

// Stands in for the owner of the choice. The picker keeps no value of its own here but reads
// selection_ through one closure and writes it through the other, so a test can change it from
// either side.
class MergeKindPickerTest : public ::testing::Test {
  protected:
    // The picker has the scene's root as parent and is also held by the returned pointer. That
    // pointer must go before the scene, as it does when declared after it; otherwise the root
    // would delete the picker first and the pointer would delete it again.
    std::unique_ptr<MergeKindPicker> picker(std::vector<v1::MergeKind> kinds, Scene& scene) {
        auto made = std::make_unique<MergeKindPicker>(
            std::move(kinds), [this] { return selection_; },
            [this](v1::MergeKind kind) {
                selection_ = kind;
                ++sets_;
            },
            scene.ticker, &scene.root);
        // The pixel positions in the well's test are counted from this corner.
        made->move(10, 10);
        return made;
    }

    // Moves the scene's clock one frame at a time and lets the ticker's work run until the thumb
    // rests. The limit of 240 frames turns a thumb that never stops into a failed check instead of
    // an endless loop.
    void settle(Scene& scene, MergeKindPicker& picker) {
        for (int i = 0; i < 240 && picker.isThumbMoving(); ++i) {
            scene.clock.advance(style::FrameTicker::kFrame);
            palomir::testing::runPending();
        }
    }

    v1::MergeKind selection_ = v1::MERGE_KIND_EXPOSURE;
    // Counts the calls of the setter, so that a click reporting its kind twice is noticed although
    // selection_ would look right.
    int sets_ = 0;
};

TEST_F(MergeKindPickerTest, TheThumbSlidesToAPressedKindAndTheTileWidthsStay) {
    Scene scene;
    scene.root.resize(520, 80);
    const std::vector<v1::MergeKind> kinds(Merging::kOfferedKinds.begin(),
                                           Merging::kOfferedKinds.end());
    auto shown = picker(kinds, scene);
    scene.root.show();
    // The fixture starts with exposure, which comes second among the offered kinds, hence index 1.
    // An assertion, because the lines below use that button.
    ASSERT_EQ(shown->chosenIndex(), std::optional<int>(1));
    EXPECT_TRUE(shown->button(1)->isChosen());
    // With no earlier choice to slide from, the thumb lies on the chosen tile at once. Both
    // rectangles are in the picker's own coordinates.
    EXPECT_EQ(shown->thumbRect(), QRectF(shown->button(1)->geometry()));
    // Kept for comparison after another kind is chosen, when the bold title has moved to a
    // different tile.
    std::vector<int> widths;
    for (int i = 0; i < 6; ++i) {
        widths.push_back(shown->button(i)->width());
        EXPECT_GE(widths.back(), 58);
        EXPECT_EQ(shown->button(i)->height(), 48);
        // The help is expected in escaped form, since Qt can read a tooltip as rich text and would
        // then take a bare sign such as < for markup.
        EXPECT_EQ(shown->button(i)->toolTip(),
                  mergeKindHelp(kinds[std::size_t(i)]).resolved().toHtmlEscaped());
    }
    EXPECT_EQ(shown->height(), 52);
    saveShot(scene.root, "merge-kind-picker-night");

    // A click between the icon and the title chooses the panorama.
    MergeKindButton* panorama = shown->button(5);
    // The whole tile has to take the click, not only the parts where the icon and the title are
    // drawn.
    QTest::mouseClick(panorama, Qt::LeftButton, {}, QPoint(panorama->width() / 2, 27));
    EXPECT_EQ(selection_, v1::MERGE_KIND_PANORAMA);
    EXPECT_EQ(sets_, 1);
    // The scene's clock has not been advanced yet, so the slide is still under way, while the
    // chosen index already names the new tile. Choice and animation are separate states.
    EXPECT_TRUE(shown->isThumbMoving());
    EXPECT_EQ(shown->chosenIndex(), std::optional<int>(5));
    settle(scene, *shown);
    EXPECT_EQ(shown->thumbRect(), QRectF(panorama->geometry()));
    // The bold title is now on the last tile, yet no tile has grown or shrunk, because each one
    // reserves its bold width from the start.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shown->button(i)->width(), widths[std::size_t(i)]) << i;

    // Under reduce motion the thumb is there at once.
    scene.context->setAccessibility(true, false, false);
    // No settle follows this click, so a slide of even one frame would fail the next two checks.
    QTest::mouseClick(shown->button(0), Qt::LeftButton);
    EXPECT_FALSE(shown->isThumbMoving());
    EXPECT_EQ(shown->thumbRect(), QRectF(shown->button(0)->geometry()));
}

TEST_F(MergeKindPickerTest, AChoiceOutsideTheKindsShowsNoThumb) {
    Scene scene;
    // Focus is not among the two kinds given to the picker below. Such a choice must leave it
    // without an index, a thumb or a chosen button, and not fall back to the first tile.
    selection_ = v1::MERGE_KIND_FOCUS;
    auto shown = picker({v1::MERGE_KIND_NOISE, v1::MERGE_KIND_EXPOSURE}, scene);
    EXPECT_EQ(shown->chosenIndex(), std::nullopt);
    EXPECT_EQ(shown->thumbRect(), std::nullopt);
    EXPECT_FALSE(shown->button(0)->isChosen() || shown->button(1)->isChosen());
    // Told of a change made elsewhere, it follows.
    selection_ = v1::MERGE_KIND_NOISE;
    // The picker can only ask for the choice through its closure and is not told when selection_
    // changes, so whoever changes it elsewhere has to make this call.
    shown->selectionChanged();
    EXPECT_EQ(shown->chosenIndex(), std::optional<int>(0));
}

TEST_F(MergeKindPickerTest, TheWellIsFainterByDay) {
    EXPECT_EQ(MergeKindPicker::wellOpacity(false), 0.6);
    EXPECT_EQ(MergeKindPicker::wellOpacity(true), 0.2);
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        // A new scene for each ground. The picker is declared after it and so is gone before the
        // scene is, in both passes.
        Scene scene(ground);
        scene.root.resize(200, 80);
        selection_ = v1::MERGE_KIND_NIGHT_SKY;
        auto shown = picker({v1::MERGE_KIND_NOISE, v1::MERGE_KIND_NIGHT_SKY}, scene);
        scene.root.show();
        // The pixel read below lies 3 inside the picker's left edge and halfway down its height of
        // 52. It is scaled because the image counts device pixels: at a scale of 2 the point 13,
        // 36 is pixel 26, 72.
        const QImage image = saveShot(scene.root, "merge-kind-picker-two-" + groundName(ground));
        // Between the tiles, at the well's edge: the backdrop under the well's fill.
        const QColor well =
            image.pixelColor(int((10 + 3) * processScale()), int((10 + 26) * processScale()));
        // The well's opacity multiplies the alpha the theme's fill already has, and does not
        // replace it. A fill of alpha 0.5 would end at 0.3 by night and 0.1 by day.
        QColor fill = scene.context->theme().wellFill();
        fill.setAlphaF(
            float(fill.alphaF() * MergeKindPicker::wellOpacity(ground == style::Ground::day)));
        const QColor backdrop = scene.context->theme().backdropColor();
        // Ordinary blending of one channel: a backdrop of 100 under a fill of 200 at alpha 0.3
        // gives 100 + 100 × 0.3 = 130.
        const auto blend = [&](int b, int f) { return b + (f - b) * fill.alphaF(); };
        // The margin of 3 allows for rounding in the colours and in the painting.
        EXPECT_NEAR(well.red(), blend(backdrop.red(), fill.red()), 3)
            << groundName(ground).toStdString();
    }
}

class MergeButtonsTest : public MergeFixture {};

TEST_F(MergeButtonsTest, FollowTheActedOnCountAndOpenTheMergeOfTheirKind) {
    std::unique_ptr<LibraryModel> model = make();
    Scene scene(style::Ground::day);
    scene.root.resize(300, 160);
    // Owned by the scene's root as its child, so nothing here deletes it.
    auto* buttons = new MergeButtons(*model, &scene.root);
    buttons->setGeometry(10, 10, 280, 140);
    scene.root.show();

    // In order, three to a row.
    auto* grid = static_cast<QGridLayout*>(buttons->grid()->layout());
    // Index 5, for example, belongs in row 5 / 3 = 1 and column 5 % 3 = 2, the end of the second
    // row.
    for (int i = 0; i < 6; ++i) {
        MergeKindButton* button = buttons->buttons()[std::size_t(i)];
        EXPECT_EQ(button->kind(), Merging::kOfferedKinds[std::size_t(i)]);
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, i / 3);
        EXPECT_EQ(column, i % 3);
    }

    // One step of a sequence: what to do to the model, and whether the buttons should then be
    // active.
    struct Case {
        const char* name;
        std::function<void()> act;
        bool active;
    };
    // The steps build on each other, so their order matters. Selecting v3 gives one photo, adding
    // v4 makes two, and the same call again takes v4 out and leaves one. The current photo alone
    // does not reach the two that a merge needs.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"current photo alone", [&] { model->setCurrentID(QString("v2")); }, false},
        {"one selected", [&] { model->selection().select("v3", false, false); }, false},
        {"two selected", [&] { model->selection().select("v4", true, false); }, true},
        {"back to one", [&] { model->selection().select("v4", true, false); }, false},
        {"all five",
         [&] {
             model->selection().setSelection(
                 PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
         },
         true},
    };
    for (const Case& c : cases) {
        c.act();
        // Lets the change reach the buttons before they are checked.
        harness_.settle();
        SCOPED_TRACE(c.name);
        // The flag, the grid and the hint must agree in every step: the hint that two photos are
        // needed shows exactly when the grid is disabled.
        EXPECT_EQ(buttons->isActive(), c.active);
        EXPECT_EQ(buttons->grid()->isEnabled(), c.active);
        EXPECT_EQ(buttons->needsTwo()->isVisible(), !c.active);
        if (!c.active) {
            // A click on a dimmed button does nothing.
            QTest::mouseClick(buttons->buttons()[0], Qt::LeftButton);
            // The model is asked rather than the button, as what counts is that no merge was
            // opened.
            EXPECT_EQ(model->merges().merging(), nullptr);
        }
        // Steps with the same state share a file name and overwrite each other, so the enabled
        // picture ends as the one with all five selected and the disabled one as the return to a
        // single photo.
        saveShot(scene.root,
                 QStringLiteral("merge-buttons-%1-day").arg(c.active ? "enabled" : "disabled"));
    }

    // With all five selected, a click on the focus tile opens one group of
    // them for that kind, with its preview asked for at once.
    QTest::mouseClick(buttons->buttons()[4], Qt::LeftButton, {}, QPoint(8, 40));
    // Has to stop the test here, as the next line follows the pointer.
    ASSERT_NE(model->merges().merging(), nullptr);
    const Merging& merging = *model->merges().merging();
    // The merge is ready straight after the click, with no further settling, because the group
    // comes from the selection itself.
    EXPECT_EQ(merging.phase(), Merging::Phase::ready());
    ASSERT_EQ(merging.groups().size(), 1u);
    EXPECT_EQ(merging.groups()[0].kind, v1::MERGE_KIND_FOCUS);
    // The group holds every photo of the fixture, in this order.
    EXPECT_EQ(merging.groups()[0].versionIDs, (QStringList{"v1", "v2", "v3", "v4", "v5"}));
    const auto previews = sent<v1::PreviewMergeRequest>(kPreview);
    // Exactly one preview: none would leave the merge without a picture, and two would mean the
    // same work was asked for twice. It is an assertion because the first entry is read next.
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].settings().kind(), v1::MERGE_KIND_FOCUS);
    // No search for groups is waiting at the host, as both the photos and the kind were already
    // given by the selection and the button.
    EXPECT_TRUE(harness_.fake().heldCalls(kFind).empty());
    model.reset();
}

TEST_F(MergeButtonsTest, GrabsAtNight) {
    std::unique_ptr<LibraryModel> model = make();
    // Both passes share the model, and a selection made in one would still be there in the next.
    // The inactive pass therefore has to come first.
    for (const bool active : {false, true}) {
        Scene scene(style::Ground::night);
        scene.root.resize(300, 160);
        auto* buttons = new MergeButtons(*model, &scene.root);
        buttons->setGeometry(10, 10, 280, 140);
        scene.root.show();
        if (active) {
            model->selection().setSelection(
                PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
            harness_.settle();
        }
        // Checked before the grab, so a picture is not saved under the wrong state's name without
        // the test failing.
        EXPECT_EQ(buttons->isActive(), active);
        saveShot(scene.root,
                 QStringLiteral("merge-buttons-%1-night").arg(active ? "enabled" : "disabled"));
    }
    model.reset();
}

}  // namespace
}  // namespace palomir::library
