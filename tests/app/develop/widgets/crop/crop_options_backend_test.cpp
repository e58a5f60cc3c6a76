// The crop options panel and the custom ratio form in the develop viewport
// over the real library with the synthetic Bayer photo in the crop tool:
// the proportion menu's texts and checks in both orientations and locales,
// the saved custom ratio, both arrangements, reset, Return and the form.

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <set>
#include <vector>

#include "palomir/design/glass.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/develop/crop/custom_ratio_form.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "qt_printers.hpp"
#include "viewport_backend_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using palomir::testing::runUntil;
using Kind = CropProportion::Kind;

// Drives the crop options panel inside the real viewport: tests change the model or press the
// panel's own widgets, let pending events run, then compare what the panel shows with what the
// model and the saved preferences hold. Nothing is set up until enterCrop succeeds, so each test
// begins with ENTER_CROP_OR_SKIP.
class CropOptionsOverTheBackend : public ViewportOverTheBackend {
  protected:
    // The order matters: the tool needs a started backend, the crop must exist and the viewport
    // must have settled, and pending events run before the panel is looked up and its visibility
    // is tested. A false return means one of these steps failed and `options` must not be used.
    bool enterCrop() {
        if (!start()) return false;
        model->selectTool(Tool::crop);
        if (!model->cropEditing().crop() || !settled()) return false;
        palomir::testing::runPending();
        options = view->findChild<CropOptions*>();
        return options && options->isVisible();
    }

    // The menu's items as texts, a "✓" before the checked ones, "--" for dividers.
    std::vector<QString> menuItems() {
        std::vector<QString> items;
        for (QAction* action : options->proportionMenu()->actions()) {
            if (action->isSeparator()) {
                items.push_back(QStringLiteral("--"));
            } else {
                // The check is read from the action's dynamic "current" property, not from
                // QAction::isChecked. An action without that property counts as unchecked, because
                // an invalid QVariant converts to false.
                items.push_back(
                    (action->property("current").toBool() ? QStringLiteral("✓") : QString()) +
                    action->text());
            }
        }
        return items;
    }
    // Decodes as UTF-8 because the expected texts hold "✓" and "…". The result is compared with
    // menuItems() as a whole vector, so a missing, extra or reordered item fails.
    static std::vector<QString> texts(std::initializer_list<const char*> list) {
        std::vector<QString> out;
        for (const char* t : list) out.push_back(QString::fromUtf8(t));
        return out;
    }
    // Sets a proportion with the crop's orientation as given.
    void setProportion(Kind kind, bool portrait) {
        // The kind goes first, then the orientation is read back from the crop and turned only if
        // it differs. Turning is a toggle, so an unconditional call would flip a crop that already
        // stands right. A crop must exist, since crop() is dereferenced.
        model->cropEditing().setCropProportion(kind);
        if (model->cropEditing().crop()->proportion.portrait != portrait)
            model->cropEditing().turnCropProportion();
        palomir::testing::runPending();
    }
    // `width` is 60 less than the view's own width: placeOptions(1180) makes a view 1240 wide, all
    // of it free area.
    void placeOptions(int width) {
        view->resize(width + 60, 700);
        view->setFree(QRectF(0, 0, width + 60, 700));
        palomir::testing::runPending();
    }

    // Owned by the view's widget tree, not by the fixture; null until enterCrop has found it.
    CropOptions* options = nullptr;
};

// This is a macro and not a method because GTEST_SKIP and ASSERT_TRUE return from the function
// they stand in; inside a helper they would leave only the helper and the test would run on. The
// do-while makes it one statement that takes a semicolon.
#define ENTER_CROP_OR_SKIP()                                     \
    do {                                                         \
        if (!::palomir::develop::testing::madeRaw(kPhoto))       \
            GTEST_SKIP() << "the build has not made " << kPhoto; \
        ASSERT_TRUE(enterCrop());                                \
    } while (false)

// One menu is followed through a table of proportions, then through a saved custom ratio in two
// locales, and at last one of its items is triggered. All steps share one crop, so each begins
// from the proportion the step before left.
TEST_F(CropOptionsOverTheBackend, TheProportionMenuReadsAndChecksTheCurrentKindInBothOrientations) {
    ENTER_CROP_OR_SKIP();
    struct Case {
        const char* name;
        Kind kind;
        bool portrait;
        std::vector<QString> items;
        QString button;
        // Whether the orientation button is enabled: true for free and for ratios with unequal
        // sides, false for 1:1.
        bool turns;
    };
    const std::vector<Case> cases = {
        {"free", Kind::free(), false,
         texts({"✓Free", "Original", "--", "1:1", "5:4", "4:3", "3:2", "7:5", "16:9", "2:1",
                "65:24", "--", "Custom…"}),
         QStringLiteral("Free"), true},
        {"3:2 landscape", Kind::ratio(3, 2), false,
         texts({"Free", "Original", "--", "1:1", "5:4", "4:3", "✓3:2", "7:5", "16:9", "2:1",
                "65:24", "--", "Custom…"}),
         QStringLiteral("3:2"), true},
        {"3:2 portrait reads 2:3", Kind::ratio(3, 2), true,
         texts({"Free", "Original", "--", "1:1", "4:5", "3:4", "✓2:3", "5:7", "9:16", "1:2",
                "24:65", "--", "Custom…"}),
         QStringLiteral("2:3"), true},
        {"65:24 portrait reads 24:65", Kind::ratio(65, 24), true,
         texts({"Free", "Original", "--", "1:1", "4:5", "3:4", "2:3", "5:7", "9:16", "1:2",
                "✓24:65", "--", "Custom…"}),
         QStringLiteral("24:65"), true},
        {"a square cannot turn", Kind::ratio(1, 1), false,
         texts({"Free", "Original", "--", "✓1:1", "5:4", "4:3", "3:2", "7:5", "16:9", "2:1",
                "65:24", "--", "Custom…"}),
         QStringLiteral("1:1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setProportion(c.kind, c.portrait);
        // Portrait swaps the two numbers in each text but keeps the order of the items, so 3:2
        // stays in seventh place and reads 2:3.
        EXPECT_EQ(menuItems(), c.items);
        EXPECT_EQ(options->menuButton()->text(), c.button);
        const auto buttons = options->findChildren<design::IconButton*>();
        // The button is found by its help text among those not hidden within the panel, so
        // changing that text breaks the search.
        const auto orientation =
            std::find_if(buttons.begin(), buttons.end(), [&](design::IconButton* b) {
                return b->isVisibleTo(options) && b->help() == QStringLiteral("Turn Proportion");
            });
        // Must be an assertion that ends the test, because the next line dereferences the
        // iterator.
        ASSERT_NE(orientation, buttons.end());
        EXPECT_EQ((*orientation)->isEnabled(), c.turns);
    }

    // A saved 3:2 is checked with the offered 3:2; it sits before the custom item.
    model->cropEditing().setCustomCropRatio(3, 2);
    palomir::testing::runPending();
    // The table ended on 1:1, so the checks on 3:2 also show that saving a custom ratio applies it
    // to the crop at once.
    EXPECT_EQ(menuItems(), texts({"Free", "Original", "--", "1:1", "5:4", "4:3", "✓3:2", "7:5",
                                  "16:9", "2:1", "65:24", "--", "✓3:2", "Custom…"}));
    // 1.5 by 1 in German reads with a comma, and the saved item replaces the last.
    options->setLocale(QLocale(QLocale::German, QLocale::Germany));
    model->cropEditing().setCustomCropRatio(1.5, 1);
    palomir::testing::runPending();
    // 1.5 by 1 is the same shape as 3 by 2, yet the offered 3:2 is now unchecked: items are
    // matched by their two numbers, not by the quotient.
    EXPECT_EQ(menuItems(), texts({"Free", "Original", "--", "1:1", "5:4", "4:3", "3:2", "7:5",
                                  "16:9", "2:1", "65:24", "--", "✓1,5:1", "Custom…"}));
    EXPECT_EQ(options->menuButton()->text(), QStringLiteral("1,5:1"));
    // The preference keeps plain numbers, so the German comma appears in the texts only.
    EXPECT_EQ(*preferences.value(QStringLiteral("develop.crop.customRatio")),
              client::PreferenceValue(client::PreferenceList{1.5, 1.0}));
    options->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    // Choosing an item sets its kind.
    QAction* fiveFour = options->proportionMenu()->actions().at(4);
    // Index 4 counts the divider too: Free 0, Original 1, divider 2, 1:1 3, 5:4 4.
    fiveFour->trigger();
    EXPECT_EQ(model->cropEditing().crop()->proportion.kind, Kind::ratio(5, 4));
}

// Checks the panel's layout at two widths, then its reset and guides buttons, and leaves the tool
// last because that hides the panel.
TEST_F(CropOptionsOverTheBackend, OneRowWhenItFitsElseTwoAndResetAndReturnAct) {
    ENTER_CROP_OR_SKIP();
    placeOptions(1512);
    // Arrangement 0 is one row and 1 is two, so the number of rows is the value plus one.
    EXPECT_EQ(options->arrangement(), 0);
    EXPECT_EQ(options->panel()->height(), 38);
    EXPECT_EQ(options->panel()->geometry().bottom(), options->rect().bottom())
        << "the panel keeps to the bottom";
    // childAt takes view coordinates, so the panel's centre is mapped out of `options` first. A
    // null result would mean that no child of the view lies there.
    EXPECT_NE(view->childAt(options->mapTo(view.get(), options->panel()->geometry().center())),
              nullptr);
    saveGrounds(QStringLiteral("crop-options-wide"));
    placeOptions(1180);
    EXPECT_EQ(options->arrangement(), 1);
    // 38 + 1 + 38 = 77.
    EXPECT_EQ(options->panel()->height(), 77) << "two rows of 38 and the line between";
    EXPECT_EQ(options->panel()->geometry().bottom(), options->rect().bottom());
    // The room above the panel lets presses through to the photo.
    const QPoint above = options->mapTo(view.get(), QPoint(options->width() / 2, 4));
    // The point is 4 below the top edge of `options`, in the part the two-row panel leaves empty.
    // If childAt returned `options` here, that empty part would take the presses meant for the
    // photo.
    EXPECT_NE(view->childAt(above), options);
    saveGrounds(QStringLiteral("crop-options-narrow"));

    // Reset under a ratio leaves the proportion free and the rectangle whole.
    model->cropEditing().setCropProportion(Kind::ratio(1, 1));
    // The square ratio has to shrink the rectangle first; otherwise the check after the reset
    // would pass even if the button did nothing.
    ASSERT_NE(model->cropEditing().crop()->rect, QRectF(0, 0, 1, 1));
    const auto buttons = options->findChildren<design::IconButton*>();
    const auto reset = std::find_if(buttons.begin(), buttons.end(), [&](design::IconButton* b) {
        return b->isVisibleTo(options) && b->help() == QStringLiteral("Reset Crop");
    });
    ASSERT_NE(reset, buttons.end());
    (*reset)->click();
    EXPECT_EQ(model->cropEditing().crop()->proportion.kind, Kind::free());
    // The rectangle is in fractions of the picture, so 0, 0, 1, 1 is the whole of it.
    EXPECT_EQ(model->cropEditing().crop()->rect, QRectF(0, 0, 1, 1));

    // The guides button toggles guide drawing and shows its on state.
    const auto guides = std::find_if(buttons.begin(), buttons.end(), [&](design::IconButton* b) {
        return b->isVisibleTo(options) && b->help() == QStringLiteral("Draw Guides");
    });
    ASSERT_NE(guides, buttons.end());
    (*guides)->click();
    EXPECT_TRUE(model->cropGuides().drawsGuides());
    EXPECT_TRUE((*guides)->isOn());
    (*guides)->click();
    // The second click proves the button is a toggle and leaves drawing off before Return is
    // pressed.
    EXPECT_FALSE(model->cropGuides().drawsGuides());

    // Return without modifiers is Done: the tool is left.
    view->activateWindow();
    // The key goes to the view itself, not to a field in the panel, so no typed value can take it.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(model->tool(), Tool::edit);
    EXPECT_FALSE(options->isVisible());
}

// Resizes the view through four areas and measures the gap between the photo's lower edge and the
// bar at each.
TEST_F(CropOptionsOverTheBackend, TheBarNeverLiesOverThePhotoInOneRowOrTwo) {
    // Photo areas of windows from 1180 to 2560 points wide, low enough that
    // the photo fills their height: where the bar needs two rows (a 1440 × 900
    // window's area is about 1000 wide) the photo leaves room for both.
    ENTER_CROP_OR_SKIP();
    // Collects the arrangements met, so the test fails if a layout change makes all four sizes use
    // the same one and the other goes unmeasured.
    std::set<int> arrangements;
    for (const QSize area :
         {QSize(760, 450), QSize(1000, 560), QSize(1400, 760), QSize(2100, 1180)}) {
        const int width = area.width();
        view->resize(area);
        view->setFree(QRectF(QPointF(0, 0), QSizeF(area)));
        palomir::testing::runPending();
        // The photo's place is read only once the viewport has settled at the new size; before
        // that it could still be the one from the previous area.
        ASSERT_TRUE(settled());
        const QRectF photo = model->renderViewport().visibleGeometry();
        // The panel's own geometry is relative to its parent, so it is mapped to the view to be
        // comparable with the photo's.
        const QRect panel(options->panel()->mapTo(view.get(), QPoint(0, 0)),
                          options->panel()->size());
        arrangements.insert(options->arrangement());
        // QRectF::bottom() is the true edge, top plus height, unlike QRect::bottom(), so no
        // correction by one is needed: a photo ending at 500 needs a bar starting at 511 or lower.
        EXPECT_GE(panel.top() - photo.bottom(), 11)
            << width << ": the photo ends at " << photo.bottom() << ", the bar of "
            << options->arrangement() + 1 << " rows begins at " << panel.top();
        EXPECT_NEAR(photo.center().x(), view->width() / 2.0, 1) << width;
        if (width == 1000) saveGrounds(QStringLiteral("crop-options-over-no-photo"));
    }
    EXPECT_EQ(arrangements, (std::set<int>{0, 1})) << "both arrangements were met";
}

// Tests the form alone first, for its prefilled fields and its checks, then opens it through the
// panel to see the ratio reach the crop, the arrangement and the preferences.
TEST_F(CropOptionsOverTheBackend, TheCustomRatioFormPrefillsChecksAndStoresTheRatioLongSideFirst) {
    ENTER_CROP_OR_SKIP();
    struct Prefill {
        const char* name;
        Kind kind;
        bool portrait;
        QString width, height;
        bool usable;
    };
    const std::vector<Prefill> prefills = {
        {"3:2 landscape", Kind::ratio(3, 2), false, QStringLiteral("3"), QStringLiteral("2"), true},
        {"3:2 portrait", Kind::ratio(3, 2), true, QStringLiteral("2"), QStringLiteral("3"), true},
        {"free", Kind::free(), false, QString(), QString(), false},
        {"original", Kind::original(), false, QString(), QString(), false},
    };
    for (const Prefill& c : prefills) {
        SCOPED_TRACE(c.name);
        setProportion(c.kind, c.portrait);
        // Only the prefilled state is read here, so the callback is left empty. The kind holds 3:2
        // in both orientations; portrait makes the form show 2 as the width and 3 as the height.
        const CustomRatioForm form(model->cropEditing().crop()->proportion, {});
        EXPECT_EQ(form.widthField()->text(), c.width);
        EXPECT_EQ(form.heightField()->text(), c.height);
        EXPECT_EQ(form.useButton()->isEnabled(), c.usable);
    }

    // The Use button is enabled only while both numbers are above 0.
    std::vector<std::pair<double, double>> entered;
    // The callback records every ratio the form hands over, so the loop below can count them.
    CustomRatioForm checks(CropProportion(),
                           [&](double w, double h) { entered.emplace_back(w, h); });
    struct Entry {
        const char* width;
        const char* height;
        bool usable;
    };
    for (const Entry& e :
         {Entry{"2", "3", true}, Entry{"0", "3", false}, Entry{"2", "", false},
          Entry{"-1", "3", false}, Entry{"x", "3", false}, Entry{"1.5", "1", true}}) {
        SCOPED_TRACE(std::string(e.width) + " by " + e.height);
        checks.widthField()->setText(QString::fromUtf8(e.width));
        checks.heightField()->setText(QString::fromUtf8(e.height));
        // QLineEdit::setText does not emit textEdited, which stands for the user's typing, so the
        // test emits it. Both fields are filled first, so one signal is enough to judge the new
        // pair.
        emit checks.widthField()->textEdited(checks.widthField()->text());
        EXPECT_EQ(checks.useButton()->isEnabled(), e.usable);
        const std::size_t before = entered.size();
        emit checks.heightField()->returnPressed();
        // Of the six entries two are usable, so `entered` ends as (2, 3) and (1.5, 1).
        EXPECT_EQ(entered.size(), before + (e.usable ? 1 : 0))
            << "Return acts as Use only when usable";
    }
    EXPECT_EQ(entered.front(), std::make_pair(2.0, 3.0));
    // In German the fields read and are written again with a comma.
    checks.setLocale(QLocale(QLocale::German, QLocale::Germany));
    // The fields still hold the loop's last entry, 1.5 by 1. The text changes with the locale
    // while the number behind it stays 1.5.
    EXPECT_EQ(checks.widthField()->text(), QStringLiteral("1,5"));
    EXPECT_EQ(checks.width(), 1.5);

    // Through the panel: 2 by 3 makes the crop 3:2 portrait and stores [3, 2].
    setProportion(Kind::ratio(3, 2), false);
    // The crop was just set to 3:2 landscape, so the portrait result further down can only come
    // from the form.
    options->enterRatio();
    palomir::testing::runPending();
    CustomRatioForm* form = options->ratioForm();
    ASSERT_NE(form, nullptr);
    // The form may appear only after some turns of the event loop, so the test waits up to ten
    // seconds for it.
    ASSERT_TRUE(runUntil([&] { return form->isVisible(); }, std::chrono::seconds(10)));
    viewport::testing::saveShot(*form->window(), "crop-custom-ratio-form");
    form->widthField()->setText(QStringLiteral("2"));
    form->heightField()->setText(QStringLiteral("3"));
    emit form->widthField()->textEdited(QStringLiteral("2"));
    form->useButton()->click();
    palomir::testing::runPending();
    // Width 2 is less than height 3, so the sides are swapped to put the long one first, and the
    // portrait flag keeps the orientation. The arrangement and the preference store only the 3 and
    // the 2.
    EXPECT_EQ(model->cropEditing().crop()->proportion, CropProportion(Kind::ratio(3, 2), true));
    EXPECT_EQ(model->arrangement().customCropRatio(), Kind::ratio(3, 2));
    EXPECT_EQ(*preferences.value(QStringLiteral("develop.crop.customRatio")),
              client::PreferenceValue(client::PreferenceList{3.0, 2.0}));
    // Asks the panel for the form on each turn and does not use `form`, which may point to a
    // deleted widget once the popover has closed.
    EXPECT_TRUE(runUntil(
        [&] { return options->ratioForm() == nullptr || !options->ratioForm()->isVisible(); },
        std::chrono::seconds(10)))
        << "the popover closes";
}

TEST_F(CropOptionsOverTheBackend, AnEstimateThatFindsNoLevelShowsTheNoticeForTwoAndAHalfSeconds) {
    ENTER_CROP_OR_SKIP();
    // Set before levelling starts, so the notice's time is measured on the test's clock and moves
    // only when the test advances it.
    options->setClock(&viewClock);
    const double angle = model->cropEditing().crop()->angle;
    options->level();
    palomir::testing::runPending();
    EXPECT_TRUE(options->levels());
    // Levelling runs on after level() returns; levels() stays true until the estimate is finished,
    // and only then does findsNoLevel() have an answer.
    ASSERT_TRUE(runUntil([&] { return !options->levels(); }, kGenerous));
    palomir::testing::runPending();
    ASSERT_TRUE(options->findsNoLevel())
        << "the photo has no horizon to find, angle " << model->cropEditing().crop()->angle;
    EXPECT_EQ(model->cropEditing().crop()->angle, angle);
    EXPECT_TRUE(options->noLevelNotice()->isVisible());
    const QRect notice = options->noLevelNotice()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge: a
    // notice whose bottom is 91 ends at 92, and the panel starts at 100.
    EXPECT_EQ(notice.bottom() + 1 + 8, options->panel()->geometry().top())
        << "8 points above the panel";
    saveGrounds(QStringLiteral("crop-options-no-level"));
    viewClock.advance(std::chrono::milliseconds(2400));
    palomir::testing::runPending();
    EXPECT_TRUE(options->noLevelNotice()->isVisible());
    // 2400 + 100 = 2500 ms: the notice is still up just before the limit and gone exactly on it.
    viewClock.advance(std::chrono::milliseconds(100));
    palomir::testing::runPending();
    EXPECT_FALSE(options->findsNoLevel());
    EXPECT_FALSE(options->noLevelNotice()->isVisible());
}

// Follows one angle through drags, typing taken by Return and by Tab, and a commit, comparing the
// slider with the crop after each.
TEST_F(CropOptionsOverTheBackend, TheAngleSliderShowsTheCropsAngleAfterADragAndTakesWhatIsTyped) {
    ENTER_CROP_OR_SKIP();
    design::ParameterSlider* angle = nullptr;
    for (design::ParameterSlider* s : options->findChildren<design::ParameterSlider*>())
        if (s->isVisibleTo(options) && s->labelText() == QStringLiteral("Angle")) angle = s;
    ASSERT_NE(angle, nullptr);
    const QRectF track = angle->trackRect();
    // Turns a fraction of the track into a point in the slider's coordinates: 0 is the left end,
    // 0.5 the middle, 1 the right end.
    const auto at = [&](double fraction) {
        return QPointF(track.left() + fraction * track.width(), track.center().y());
    };
    // `buttons` is what is still held once the event has happened, which is why the release passes
    // Qt::NoButton.
    const auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, angle->mapToGlobal(point), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(angle, &event);
    };
    // Two drags in a row: after each release the slider reads the crop's
    // angle, and the second starts from what the first left.
    for (const double fraction : {0.75, 0.6}) {
        SCOPED_TRACE(fraction);
        send(QEvent::MouseButtonPress, at(0.5), Qt::LeftButton);
        // A stop halfway, so the drag has more than one move: for 0.75 it is 0.5 + 0.25 / 2 =
        // 0.625.
        send(QEvent::MouseMove, at(0.5 + (fraction - 0.5) / 2), Qt::LeftButton);
        send(QEvent::MouseMove, at(fraction), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at(fraction), Qt::NoButton);
        palomir::testing::runPending();
        ASSERT_TRUE(model->cropEditing().crop().has_value());
        // The track runs from -45 to 45 degrees, so 0.75 gives 22.5 and 0.6 gives 9. The tolerance
        // covers the pointer's position; the slider and the crop must then agree exactly.
        EXPECT_NEAR(model->cropEditing().crop()->angle, -45 + 90 * fraction, 0.6);
        EXPECT_FALSE(angle->isDragging());
        EXPECT_EQ(angle->value(), model->cropEditing().crop()->angle)
            << "the readout is the crop's angle";
    }

    // Typed and taken by Return: the tool stays open with the typed angle.
    const auto type = [&](const QString& text) {
        // A click on the readout opens the text field. The lambda returns nothing because
        // ASSERT_TRUE needs a void function.
        QTest::mouseClick(angle, Qt::LeftButton, Qt::NoModifier,
                          angle->valueRect().center().toPoint());
        ASSERT_TRUE(angle->isTyping());
        // Selects the old value so that the typed keys replace it and are not added to it.
        angle->field()->selectAll();
        QTest::keyClicks(angle->field(), text);
    };
    type(QStringLiteral("2.5"));
    QTest::keyClick(angle->field(), Qt::Key_Return);
    palomir::testing::runPending();
    EXPECT_EQ(model->tool(), Tool::crop) << "Return took the typed value, not the panel's Done";
    ASSERT_TRUE(model->cropEditing().crop().has_value());
    // 2.5 and -1.25 have exact binary forms, so they can be compared without a tolerance.
    EXPECT_EQ(model->cropEditing().crop()->angle, 2.5);
    EXPECT_EQ(angle->value(), 2.5);

    // Typed and taken by Tab.
    type(QStringLiteral("-1.25"));
    QTest::keyClick(angle->field(), Qt::Key_Tab);
    palomir::testing::runPending();
    EXPECT_FALSE(angle->isTyping());
    EXPECT_EQ(model->cropEditing().crop()->angle, -1.25);
    EXPECT_EQ(angle->value(), -1.25);

    // Return with nothing typed is Done, and the crop keeps the angle.
    options->done();
    palomir::testing::runPending();
    EXPECT_EQ(model->tool(), Tool::edit);
    // Waits for the committed edit to settle before the tool is entered again, since the new crop
    // has to start from it.
    ASSERT_TRUE(settled());
    model->selectTool(Tool::crop);
    ASSERT_TRUE(model->cropEditing().crop().has_value());
    EXPECT_EQ(model->cropEditing().crop()->angle, -1.25) << "the committed angle comes back";
}

// Moves each slider by one step and reads the value back from the crop, then repeats the step with
// no crop open.
TEST_F(CropOptionsOverTheBackend, TheSlidersWriteTheCropsAngleAndPerspective) {
    ENTER_CROP_OR_SKIP();
    // isVisibleTo(options) asks only whether the slider is hidden within the panel, so the search
    // still works at the end, when the panel itself is hidden.
    const auto slider = [&](const QString& label) -> design::ParameterSlider* {
        for (design::ParameterSlider* s : options->findChildren<design::ParameterSlider*>()) {
            if (s->isVisibleTo(options) && s->labelText() == label) return s;
        }
        return nullptr;
    };
    struct Case {
        const char* label;
        // Reads from the current crop on each call, so the same function gives the value before
        // and after the step. The labels differ from the keys: "Stretch" is stored as "aspect".
        std::function<double()> read;
    };
    const std::vector<Case> cases = {
        {"Angle", [&] { return model->cropEditing().crop()->angle; }},
        {"Vertical", [&] { return model->cropEditing().crop()->perspective.at("vertical"); }},
        {"Horizontal", [&] { return model->cropEditing().crop()->perspective.at("horizontal"); }},
        {"Stretch", [&] { return model->cropEditing().crop()->perspective.at("aspect"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        design::ParameterSlider* s = slider(QString::fromUtf8(c.label));
        ASSERT_NE(s, nullptr);
        const double before = c.read();
        s->increment();
        palomir::testing::runPending();
        // The tolerance allows for rounding in the sum; the slider's own value must equal the
        // crop's exactly.
        EXPECT_NEAR(c.read(), before + s->scale().step(), 1e-9);
        EXPECT_EQ(s->value(), c.read()) << "the slider shows the crop's value";
        if (QString::fromUtf8(c.label) != QStringLiteral("Angle")) {
            EXPECT_FALSE(s->toolTip().isEmpty()) << "the parameter's description";
        }
    }
    // Without a crop the sliders show 0 and change nothing.
    model->selectTool(Tool::edit);
    palomir::testing::runPending();
    design::ParameterSlider* angle = slider(QStringLiteral("Angle"));
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->value(), 0);
    angle->increment();
    // Moving a slider outside the tool must not create a crop.
    EXPECT_FALSE(model->cropEditing().crop().has_value());
}

}  // namespace
}  // namespace palomir::develop::testing
