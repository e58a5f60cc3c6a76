// The retouch tool's options bar in the develop viewport over the scripted
// host: the modes both ways, the bar's place and values, choosing a mode,
// the slider edits that preview the brush ring until they end, and that
// none of it touches the spots already made.

#include <google/protobuf/util/message_differencer.h>

#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "held_map_points.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/develop/retouch/spot_mode.hpp"
#include "palomir/develop/retouch_spots.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"

namespace palomir::develop::testing {
namespace {

using namespace std::chrono_literals;
using google::protobuf::util::MessageDifferencer;

// The way back is not a mirror: an unspecified mode is shown as heal, but heal is written as 1.
TEST(SpotModeTest, MapsToTheWireAndBackWithUnknownNumbersHealing) {
    struct Case {
        int stored;
        SpotMode shown;
    };
    // The last two rows, 9 and -2, match no mode. The stored number is a plain int so that such
    // values can be passed, and they fall back to heal like the unspecified one.
    const std::vector<Case> cases = {
        {v1::RETOUCH_MODE_UNSPECIFIED, SpotMode::heal},
        {v1::RETOUCH_MODE_HEAL, SpotMode::heal},
        {v1::RETOUCH_MODE_CLONE, SpotMode::clone},
        {v1::RETOUCH_MODE_REMOVE, SpotMode::remove},
        {9, SpotMode::heal},
        {-2, SpotMode::heal},
    };
    for (const Case& c : cases) EXPECT_EQ(spotMode(c.stored), c.shown) << c.stored;
    std::vector<int> wire;
    std::vector<QString> titles;
    // Pins the order of the modes as well as their numbers and titles. The bar's segments are
    // addressed by that order in the tests below: 0 heal, 1 clone, 2 remove.
    for (const SpotMode mode : allSpotModes) {
        wire.push_back(retouchMode(mode));
        titles.push_back(spotModeTitle(mode).resolved());
    }
    EXPECT_EQ(wire, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(titles, (std::vector<QString>{"Heal", "Clone", "Remove"}));
}

class HealOptionsTest : public HeldMapPointsTest {
  protected:
    // The viewport has to be open before the tool is chosen, and the bar is looked up only after
    // things settle. The reference belongs to the view and must not be deleted by the test.
    HealOptions& openOptions() {
        openInViewport();
        model_->setTool(Tool::heal);
        settle();
        options_ = view_->findChild<HealOptions*>();
        EXPECT_NE(options_, nullptr);
        EXPECT_TRUE(options_ && options_->isVisible());
        return *options_;
    }

    // A press on the slider's knob; the moves and the release are left to the caller.
    static QPoint pressKnob(design::ParameterSlider* slider) {
        const QRectF track = slider->trackRect();
        // Goes through the slider's scale, since a value need not lie in proportion along the
        // track. With a track from x 10 that is 100 wide, a position of 0.25 puts the knob at 35.
        const double fraction = slider->scale().position(slider->value());
        const QPoint pressed(int(std::lround(track.left() + fraction * track.width())),
                             int(track.center().y()));
        QTest::mousePress(slider, Qt::LeftButton, {}, pressed);
        return pressed;
    }
    // A move names no button as its cause but lists the left one as held, which makes it a drag.
    // It is delivered before the call returns, so the model can be read straight afterwards.
    static void moveTo(design::ParameterSlider* slider, QPoint at) {
        QMouseEvent event(QEvent::MouseMove, QPointF(at), slider->mapToGlobal(QPointF(at)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &event);
    }

    HealOptions* options_ = nullptr;
};

TEST_F(HealOptionsTest, TheBarLiesCentredOverThePhotoWithTheModelsValues) {
    HealOptions& options = openOptions();
    const QRect panel = options.panel()->geometry();
    EXPECT_EQ(panel.height(), 38);
    // A rectangle's centre is in whole pixels while half of an odd width is not, so one pixel of
    // difference is allowed.
    EXPECT_NEAR(panel.center().x(), options.width() / 2.0, 1);
    EXPECT_EQ(options.sizeSlider()->width(), 190);
    EXPECT_EQ(options.featherSlider()->width(), 196);
    EXPECT_EQ(options.sizeSlider()->value(), 30);
    EXPECT_EQ(options.featherSlider()->value(), 50);
    EXPECT_EQ(options.sizeSlider()->scale(), HealOptions::sizeScale());
    EXPECT_EQ(options.modes()->options().size(), 3u);
    EXPECT_EQ(options.modes()->options()[2].help,
              QStringLiteral("Fills the spot from its surroundings; no source is needed."));
    // Only the glass takes the pointer: beside it the photo does.
    EXPECT_TRUE(options.mask().contains(panel.center()));
    EXPECT_FALSE(options.mask().contains(QPoint(panel.left() - 4, panel.center().y())));
    saveGrounds(QStringLiteral("heal-options"));
    viewport::testing::saveShot(*options.panel(), QStringLiteral("heal-options-bar"));

    struct Case {
        int stored;
        int selected;
    };
    // The raw number goes in through a cast, so 11, which is no known mode, reaches the bar and
    // selects heal. Nothing settles between setting and reading: the bar has to follow within the
    // setter call.
    for (const Case& c : std::vector<Case>{{v1::RETOUCH_MODE_UNSPECIFIED, 0},
                                           {11, 0},
                                           {v1::RETOUCH_MODE_CLONE, 1},
                                           {v1::RETOUCH_MODE_REMOVE, 2}}) {
        model_->spotEditing().setSpotMode(static_cast<v1::RetouchMode>(c.stored));
        EXPECT_EQ(options.modes()->selectedIndex(), c.selected) << c.stored;
    }
    model_->spotEditing().setSpotSize(120);
    EXPECT_EQ(options.sizeSlider()->value(), 120) << "the bar follows the model";
}

TEST_F(HealOptionsTest, ChoosingTheStoredModeNotifiesNobody) {
    HealOptions& options = openOptions();
    // The bar already shows heal for this value, so the first click below changes what is stored
    // without changing the selected segment.
    model_->spotEditing().setSpotMode(v1::RETOUCH_MODE_UNSPECIFIED);
    // Created after the mode is set, so that change is not counted.
    QSignalSpy notified(&model_->spotEditing(), &SpotEditing::spotsChanged);
    QTest::mouseClick(options.modes()->segment(0), Qt::LeftButton);
    EXPECT_EQ(model_->spotEditing().spotMode(), v1::RETOUCH_MODE_HEAL) << "heal is stored as heal";
    EXPECT_EQ(notified.count(), 1);
    // Heal is now really stored, so the same click has nothing to write and the count stays at 1.
    QTest::mouseClick(options.modes()->segment(0), Qt::LeftButton);
    EXPECT_EQ(notified.count(), 1) << "the stored mode again changes nothing";
    QTest::mouseClick(options.modes()->segment(2), Qt::LeftButton);
    EXPECT_EQ(model_->spotEditing().spotMode(), v1::RETOUCH_MODE_REMOVE);
    EXPECT_EQ(notified.count(), 2);
    EXPECT_EQ(options.modes()->selectedIndex(), 2);
}

TEST_F(HealOptionsTest, SliderEditsPreviewTheRingUntilTheyEndEvenOnTheSameValue) {
    HealOptions& options = openOptions();
    auto* overlay = view_->findChild<HealOverlay*>();
    ASSERT_NE(overlay, nullptr);
    struct Case {
        const char* name;
        design::ParameterSlider* slider;
        // A pointer to the getter lets one loop body check both the size and the feather.
        double (SpotEditing::*value)() const;
    };
    for (const Case& c :
         std::vector<Case>{{"size", options.sizeSlider(), &SpotEditing::spotSize},
                           {"feather", options.featherSlider(), &SpotEditing::spotFeather}}) {
        SCOPED_TRACE(c.name);
        const QPoint pressed = pressKnob(c.slider);
        // Read after the press, so it is the value the drag sets out from and the one it must
        // return to.
        const double before = (model_->spotEditing().*c.value)();
        moveTo(c.slider, pressed + QPoint(12, 0));
        moveTo(c.slider, pressed + QPoint(30, 0));
        EXPECT_TRUE(model_->maskEditing().previewsBrush());
        EXPECT_GT((model_->spotEditing().*c.value)(), before) << "the model follows the drag";
        // While a slider is dragged the ring sits in the middle of the overlay, as the pointer is
        // on the bar and not over the photo.
        EXPECT_EQ(overlay->ringCentre(), QPointF(overlay->width() * 0.5, overlay->height() * 0.5));
        if (c.slider == options.sizeSlider()) {
            // The test's clock moves only when told to. A second is added and whatever is then due
            // is run before the picture is taken.
            clock_.advance(1s);
            palomir::testing::runPending();
            saveGrounds(QStringLiteral("heal-options-ring"));
        }
        // Back to where it began: the edit ends on the value it started with.
        moveTo(c.slider, pressed);
        QTest::mouseRelease(c.slider, Qt::LeftButton, {}, pressed);
        // The value went up and came back, so an end that compared only start and finish would see
        // no change. The preview must be cleared all the same.
        EXPECT_EQ((model_->spotEditing().*c.value)(), before);
        EXPECT_FALSE(model_->maskEditing().previewsBrush())
            << "the end of an edit always clears the preview";
    }
}

// The spot is selected, which makes it the likeliest one to be changed by mistake when the mode,
// feather and size are altered.
TEST_F(HealOptionsTest, NewSettingsLeaveTheSpotsAlreadyMadeAlone) {
    HealOptions& options = openOptions();
    v1::EditDocument document;
    document.set_schema_version(1);
    *document.add_retouch_spots() =
        ellipseSpot("a", QPointF(0.4, 0.4), 0.02, v1::RETOUCH_MODE_HEAL, 50);
    model_->setDocument(document);
    model_->spotEditing().setSelectedSpotID("a");
    settle();
    // Counted after the document has settled, so drafts from the setup do not matter; only new
    // ones would raise it.
    const std::size_t drafts = count(kSetDraft);
    QTest::mouseClick(options.modes()->segment(1), Qt::LeftButton);
    const QPoint pressed = pressKnob(options.featherSlider());
    moveTo(options.featherSlider(), pressed - QPoint(20, 0));
    // Released where the last move ended, so the release finishes the edit without a further
    // change.
    QTest::mouseRelease(options.featherSlider(), Qt::LeftButton, {}, pressed - QPoint(20, 0));
    model_->spotEditing().setSpotSize(80);
    settle();
    ASSERT_EQ(model_->spotEditing().spots().size(), 1u);
    // Compares the whole spot, so its mode, size and feather are covered together with its place.
    EXPECT_TRUE(
        MessageDifferencer::Equals(model_->spotEditing().spots()[0], document.retouch_spots(0)));
    EXPECT_EQ(model_->spotEditing().selectedSpotID(), std::optional<std::string>("a"));
    // Shows that the drag did lower the feather from its starting 50; otherwise an untouched spot
    // would prove nothing.
    EXPECT_LT(model_->spotEditing().spotFeather(), 50);
    EXPECT_EQ(count(kSetDraft), drafts) << "no draft";
    // Compared with zero and not with an earlier count: no edit may be applied from opening the
    // viewport to the end of the test.
    EXPECT_EQ(count(kApply), 0u) << "no edit";
}

}  // namespace
}  // namespace palomir::develop::testing
