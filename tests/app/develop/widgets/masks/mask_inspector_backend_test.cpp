// The mask inspector over the real library: the amount dragged as drafts
// and one commit, the invert toggle as one edit and the keep-shown toggle as
// none, the parameter sections and their open state kept across
// inspectors, and the brush views shown only for a brush part, with the
// action, the brush settings and the brush cursor's preview.

#include <QLabel>
#include <QSignalSpy>
#include <set>

#include "mask_tool_fixture.hpp"
#include "palomir/design/card_section.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/develop/masks/add_part_button.hpp"
#include "palomir/develop/masks/brush_options.hpp"
#include "palomir/develop/masks/mask_inspector.hpp"
#include "palomir/develop/masks/part_row.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {
namespace {

using style::ChangePhase;
using testing::MaskToolOverTheBackend;

// Builds a MaskInspector over the fixture's model, drives it with real mouse events, and compares
// the widgets, the model's mask editing state and the committed document. A test first puts a mask
// into the model and lets the work finish, then creates the inspector, acts on a control and waits
// again before it reads the document. Committed revisions are the measure of an edit: each test
// that counts them takes a baseline once the setup is committed. pressAndDrag leaves the button
// down, so that the state in the middle of a drag can be read; the caller has to release at the
// point it returns.
class MaskInspectorOverTheBackend : public MaskToolOverTheBackend {
  protected:
    MaskInspector* makeInspector() { return place(new MaskInspector(*model), QSize(292, 760)); }

    // A press on the track's middle, `steps` moves of `dx` each; the release
    // is left to the caller.
    static QPoint pressAndDrag(design::ParameterSlider* slider, int steps, int dx) {
        const QRectF track = slider->trackRect();
        const QPoint pressed(int(track.center().x()), int(track.center().y()));
        QTest::mousePress(slider, Qt::LeftButton, {}, pressed);
        // The offsets count from the press and not from the last move, so 6 steps of -8 end 48
        // pixels left of the press, which is also the point returned.
        for (int step = 1; step <= steps; ++step) dragTo(slider, pressed + QPoint(step * dx, 0));
        return pressed + QPoint(steps * dx, 0);
    }
};

TEST_F(MaskInspectorOverTheBackend, WithoutASelectedMaskOnlyTheHintShows) {
    ENTER_MASKS_OR_SKIP();
    MaskInspector* inspector = makeInspector();
    // Asserted, because the next line dereferences the hint.
    ASSERT_TRUE(inspector->hint());
    EXPECT_EQ(inspector->hint()->text(), QStringLiteral("Select a mask in the list, or add one."));
    EXPECT_FALSE(inspector->panel());
    shot(*inspector, QStringLiteral("mask-inspector-none"));
}

TEST_F(MaskInspectorOverTheBackend, TheAmountDragDraftsAndCommitsOnceAndInvertCommitsOnce) {
    ENTER_MASKS_OR_SKIP();
    model->maskEditing().addMask(PartKind::luminanceRange);
    ASSERT_TRUE(quiet());
    // Dereferencing the optional relies on addMask having selected the new mask.
    const std::string id = *model->maskEditing().selectedMaskID();
    MaskInspector* inspector = makeInspector();
    ASSERT_TRUE(inspector->panel());
    // A QPointer turns null when its widget is destroyed, so a slider rebuilt in the middle of the
    // drag fails the check below instead of leaving a dangling pointer.
    const QPointer<design::ParameterSlider> amount = inspector->amountSlider();
    EXPECT_EQ(amount->value(), 100);
    EXPECT_EQ(
        amount->scale(),
        style::SliderScale(style::ClosedRange(0, 100), style::ClosedRange(0, 100), 100, 1,
                           style::SliderScale::Unit::percent, style::SliderScale::Spacing::linear));
    // Taken after the mask's own insertion has been committed; the +1 and +2 below count from
    // here.
    const std::uint32_t revision = committed().revision();

    const QPoint at = pressAndDrag(amount, 6, -8);
    ASSERT_TRUE(amount) << "the slider under the pointer is never rebuilt";
    EXPECT_TRUE(amount->isDragging());
    ASSERT_EQ(model->liveDrafts().draftMasks().count(id), 1u) << "the drag is a live draft";
    const double drafted = model->liveDrafts().draftMasks().at(id).amount();
    // The exact value depends on the track's width in pixels, so the test asks just for a fall
    // from the starting 100.
    EXPECT_LT(drafted, 100);
    EXPECT_EQ(committed().revision(), revision);
    QTest::mouseRelease(amount, Qt::LeftButton, {}, at);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(committed().revision(), revision + 1) << "one commit";
    // Compared without a tolerance: the document must hold the very number that the slider shows.
    EXPECT_EQ(committed().document().local_adjustments(0).amount(), amount->value());
    EXPECT_EQ(inspector->amountSlider(), amount.data());

    click(inspector->invertButton());
    ASSERT_TRUE(quiet());
    // Two edits since the baseline: the amount drag gave the first, the invert click the second.
    EXPECT_EQ(committed().revision(), revision + 2);
    EXPECT_TRUE(committed().document().local_adjustments(0).selection().invert());
    EXPECT_TRUE(inspector->invertButton()->isOn());

    // Keeping the area shown is the model's, not the document's.
    click(inspector->keepShownButton());
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(model->maskEditing().keepsSelectionShown());
    EXPECT_TRUE(inspector->keepShownButton()->isOn());
    EXPECT_EQ(inspector->keepShownButton()->property("symbol"),
              QVariant(QStringLiteral("circle.lefthalf.striped.horizontal")));
    // Still two: a commit caused by the keep-shown toggle would have made it three.
    EXPECT_EQ(committed().revision(), revision + 2);
}

TEST_F(MaskInspectorOverTheBackend,
       ParameterSectionsFollowTheCatalogueAndStayOpenForANewInspector) {
    ENTER_MASKS_OR_SKIP();
    ASSERT_FALSE(model->catalogue().localParameters().empty());
    model->maskEditing().addMask(PartKind::radialGradient);
    ASSERT_TRUE(quiet());
    const std::string id = *model->maskEditing().selectedMaskID();
    MaskInspector* inspector = makeInspector();
    // Many parameters share a group, so the set reduces them to the distinct groups, which is the
    // number of sections expected.
    std::set<int> groups;
    for (const v1::LocalParameter& parameter : model->catalogue().localParameters())
        groups.insert(int(parameter.ui_group()));
    ASSERT_FALSE(inspector->sections().empty());
    for (const auto& [group, section] : inspector->sections())
        EXPECT_TRUE(groups.contains(group)) << group;
    // The loop above rules out a section for an unknown group; the equal count then shows a group
    // that was left without a section.
    EXPECT_EQ(inspector->sections().size(), groups.size());

    // A parameter without an entry shows its schema's default.
    const v1::LocalParameter& first = model->catalogue().localParameters().front();
    design::ParameterSlider* slider = inspector->parameterSlider(first.parameter().id());
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value(), first.parameter().number().default_value());
    // Sent with the ended phase at once, without a drag before it, so the value goes straight to a
    // commit.
    model->maskEditing().setMaskParameter(id, first.parameter().id(), 0.5, ChangePhase::ended);
    ASSERT_TRUE(quiet());
    // The slider is asked for again, so the check holds whether the edit updated the widget or
    // replaced it. 0.5 has an exact binary form, which allows the plain comparison.
    EXPECT_EQ(inspector->parameterSlider(first.parameter().id())->value(), 0.5);

    const auto [group, section] = inspector->sections().front();
    // Whether the first section starts open is read and not assumed; the later checks are all
    // relative to it.
    const bool wasOpen = section->isExpanded();
    click(section->header());
    EXPECT_EQ(section->isExpanded(), !wasOpen);
    EXPECT_EQ(model->arrangement().maskGroupOpen(group), !wasOpen);
    ASSERT_TRUE(preferences.value(QStringLiteral("develop.mask.openGroups")));
    if (!wasOpen) shot(*inspector, QStringLiteral("mask-inspector-radial-open"));

    // The second inspector is a new widget over the same model, so the open state it shows must
    // have been kept outside the first one.
    MaskInspector* again = makeInspector();
    ASSERT_FALSE(again->sections().empty());
    EXPECT_EQ(again->sections().front().second->isExpanded(), !wasOpen);
}

TEST_F(MaskInspectorOverTheBackend, BrushViewsShowOnlyForABrushPartAndSetTheBrush) {
    ENTER_MASKS_OR_SKIP();
    model->maskEditing().addMask(PartKind::brush);
    ASSERT_TRUE(quiet());
    const std::string id = *model->maskEditing().selectedMaskID();
    MaskInspector* inspector = makeInspector();
    ASSERT_TRUE(inspector->brushActions());
    ASSERT_TRUE(inspector->brushOptions());
    design::SegmentedControl* segments = inspector->brushActions()->segments();
    // Index 0 is Paint and index 1 is erase, as the clicks below rely on.
    EXPECT_EQ(segments->selectedIndex(), 0);
    EXPECT_EQ(segments->segment(0)->title(), QStringLiteral("Paint"));
    // The order is size, feather, flow, with the starting values 40, 50 and 100. The sliders
    // belong to the brush options view, which goes away later in this test, so they are fetched
    // afresh after that.
    const auto& sliders = inspector->brushOptions()->sliders();
    EXPECT_EQ(sliders[0]->value(), 40);
    EXPECT_EQ(sliders[1]->value(), 50);
    EXPECT_EQ(sliders[2]->value(), 100);
    EXPECT_FALSE(inspector->brushOptions()->autoMask()->isChecked());
    shot(*inspector, QStringLiteral("mask-inspector-brush"));

    // The chosen segment again tells nobody; another one does.
    QSignalSpy masks(&model->maskEditing(), &MaskEditing::masksChanged);
    click(segments->segment(0));
    EXPECT_EQ(masks.count(), 0);
    click(segments->segment(1));
    EXPECT_EQ(model->maskEditing().partAction(), PartAction::erase);
    // At least one, because the test does not fix how often a single change is announced.
    EXPECT_GE(masks.count(), 1);

    // Size and feather show the brush cursor while dragged; flow does not.
    // No brush setting edits the document.
    const std::uint32_t revision = committed().revision();
    struct Case {
        int slider;
        bool previews;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.slider);
        // Copied anew for each case, so the inequality after the release proves that this drag
        // changed the brush, not an earlier one.
        const BrushSettings before = model->maskEditing().brush();
        // Size and feather are dragged 30 pixels to the right to grow. Flow already starts at 100,
        // so it goes 30 pixels to the left to have a change to show.
        const QPoint at = pressAndDrag(sliders[std::size_t(c.slider)], 5, c.slider == 2 ? -6 : 6);
        EXPECT_EQ(model->maskEditing().previewsBrush(), c.previews);
        QTest::mouseRelease(sliders[std::size_t(c.slider)], Qt::LeftButton, {}, at);
        QApplication::processEvents();
        EXPECT_FALSE(model->maskEditing().previewsBrush());
        EXPECT_NE(model->maskEditing().brush(), before);
    }
    EXPECT_GT(model->maskEditing().brush().size, 40);
    EXPECT_GT(model->maskEditing().brush().feather, 50);
    EXPECT_LT(model->maskEditing().brush().flow, 100);
    click(inspector->brushOptions()->autoMask());
    EXPECT_TRUE(model->maskEditing().brush().autoMask);
    // Gives a commit that should not exist the time to arrive; comparing the revision at once
    // could miss it.
    ASSERT_TRUE(quiet());
    EXPECT_EQ(committed().revision(), revision);

    // Another kind of part selected, or none: the brush views go, the brush stays.
    const BrushSettings set = model->maskEditing().brush();
    model->maskEditing().addPart(PartKind::linearGradient, id, v1::SELECTION_MODE_ADD);
    ASSERT_TRUE(quiet());
    // Part indices count from zero: the brush is 0 and the gradient just added is 1, and adding it
    // has moved the selection there.
    EXPECT_EQ(model->maskEditing().selectedPartIndex(), 1);
    EXPECT_FALSE(inspector->brushActions());
    EXPECT_FALSE(inspector->brushOptions());
    EXPECT_EQ(inspector->partRows().size(), 2u);
    model->maskEditing().selectPart(0);
    QApplication::processEvents();
    ASSERT_TRUE(inspector->brushOptions());
    // The options view was made again for the reselected brush part, so its values must come from
    // the model's brush settings and not from the old widgets.
    EXPECT_EQ(inspector->brushOptions()->sliders()[0]->value(), set.size);
    EXPECT_TRUE(inspector->brushOptions()->autoMask()->isChecked());
    // The mask keeps both its parts here; just the part selection is cleared, which is enough to
    // take the brush views away.
    model->maskEditing().setSelectedPartIndex(std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(inspector->brushOptions());
    EXPECT_EQ(model->maskEditing().brush(), set);
}

TEST_F(MaskInspectorOverTheBackend, AColourRangePartShowsItsSamplesAndRange) {
    ENTER_MASKS_OR_SKIP();
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    // Two different colours, so that the row has two swatches to show.
    for (const auto& [red, green, blue] : {std::tuple{0.6, 0.2, 0.1}, std::tuple{0.1, 0.3, 0.7}}) {
        v1::WorkingColor* color = part.mutable_color_range()->add_samples();
        color->set_red(red);
        color->set_green(green);
        color->set_blue(blue);
    }
    part.mutable_color_range()->set_range(25);
    // The mask is built from a ready part instead of through the picker, since a colour range
    // added there waits for a colour from the photo.
    maskWith({part});
    model->maskEditing().selectPart(0);
    MaskInspector* inspector = makeInspector();
    ASSERT_EQ(inspector->partRows().size(), 1u);
    EXPECT_EQ(inspector->partRows()[0]->swatches().size(), 2u);
    EXPECT_FALSE(inspector->brushOptions());
    EXPECT_TRUE(inspector->addArea()->isVisible());
    EXPECT_TRUE(inspector->subtractArea()->isVisible());
    shot(*inspector, QStringLiteral("mask-inspector-color-range"));
}

}  // namespace
}  // namespace palomir::develop
