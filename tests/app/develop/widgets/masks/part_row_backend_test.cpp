// The part rows of the mask inspector over the real library: the luminance
// bounds held against the bounds shown, the colour range never below 1, the
// mode and inversion buttons, removal, and changes that arrive after the
// part list (or the samples) shrank; and what the rows show for each kind.

#include <QLabel>
#include <functional>
#include <vector>

#include "mask_tool_fixture.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/develop/masks/part_row.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {
namespace {

using style::ChangePhase;
using testing::MaskToolOverTheBackend;

// An adding part with the three values stored as given: nothing orders the bounds, so the caller
// passes low below high. Inversion stays unset and reads as false, which the inversion test below
// relies on when one click must turn it on.
v1::SelectionPart luminance(double low, double high, double falloff) {
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    v1::LuminanceRange* range = part.mutable_luminance_range();
    range->set_low(low);
    range->set_high(high);
    range->set_falloff(falloff);
    return part;
}

// An adding part whose samples differ in red alone: samples 0, 1 and 2 get 0.1, 0.4 and 0.7, so
// their swatches can be told apart. More than four samples would take red above 1.
v1::SelectionPart colors(int samples, double range) {
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    for (int i = 0; i < samples; ++i) {
        v1::WorkingColor* color = part.mutable_color_range()->add_samples();
        color->set_red(0.1 + 0.3 * i);
        color->set_green(0.4);
        color->set_blue(0.2);
    }
    // Set outside the loop, so the part carries a colour range even when `samples` is 0.
    part.mutable_color_range()->set_range(range);
    return part;
}

// The tests compare two views of the same edit: `shown` reads the mask the model holds,
// `committedPart` asks the backend. Both are meaningful only after `quiet()`, once queued edits
// have arrived and the drafts are gone.
class PartRowOverTheBackend : public MaskToolOverTheBackend {
  protected:
    // Returns a copy, so later edits do not reach it. An unknown id records a failure without
    // stopping the test and gives an empty mask, which has no parts to index.
    v1::LocalAdjustment shown(const std::string& id) {
        for (const v1::LocalAdjustment& mask : model->maskEditing().masks())
            if (mask.id() == id) return mask;
        ADD_FAILURE() << "no mask " << id;
        return {};
    }
    // The row gets a snapshot of the mask and of the part at `index`, which must exist. `place`
    // deletes the row put up before, so a pointer from an earlier call is dead after this one.
    PartRow* row(const std::string& id, int index) {
        const v1::LocalAdjustment mask = shown(id);
        return place(new PartRow(*model, mask, index, mask.selection().parts(index)),
                     QSize(276, 120));
    }
    // Fetches the document anew on each call and looks at its first mask only. A test must
    // therefore have its own mask in first place, with earlier ones removed.
    v1::SelectionPart committedPart(int index) {
        return committed().document().local_adjustments(0).selection().parts(index);
    }
};

// The table edits each bound once in a single ended change and reads the stored value; the part
// after the loop checks a drag made of two changes.
TEST_F(PartRowOverTheBackend, SliderChangesAreHeldAsTheirKindsSay) {
    ENTER_MASKS_OR_SKIP();
    struct Case {
        const char* name;
        v1::SelectionPart part;
        // Position of the slider in the row: for a luminance part 0 is low, 1 is high and 2 is the
        // falloff; for a colour part 0 is the range.
        int slider;
        double value;
        std::function<double(const v1::SelectionPart&)> stored;
        double expected;
    };
    const auto low = [](const v1::SelectionPart& p) { return p.luminance_range().low(); };
    const auto high = [](const v1::SelectionPart& p) { return p.luminance_range().high(); };
    const auto falloff = [](const v1::SelectionPart& p) { return p.luminance_range().falloff(); };
    const auto range = [](const v1::SelectionPart& p) { return p.color_range().range(); };
    // A bound that would cross the other stops on it: low 80 against a shown high of 60 stores 60,
    // and high 5 against a shown low of 20 stores 20. The falloff of 95 lies above both bounds and
    // is still kept, and a colour range has a floor of 1 in place of a partner.
    const std::vector<Case> cases = {
        {"low above the shown high stores the high", luminance(20, 60, 10), 0, 80, low, 60},
        {"low below the high is kept", luminance(20, 60, 10), 0, 35, low, 35},
        {"high below the shown low stores the low", luminance(20, 60, 10), 1, 5, high, 20},
        {"the falloff is not held", luminance(20, 60, 10), 2, 95, falloff, 95},
        {"a range below 1 is stored as 1", colors(1, 25), 0, 0.2, range, 1},
        {"a negative range is stored as 1", colors(1, 25), 0, -30, range, 1},
        {"a range of 40 is kept", colors(1, 25), 0, 40, range, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = maskWith({c.part});
        // Built after the mask is committed, so the bounds the row shows are the ones the case
        // names.
        PartRow* shownRow = row(id, 0);
        shownRow->applySlider(c.slider, c.value, ChangePhase::ended);
        ASSERT_TRUE(quiet());
        EXPECT_FALSE(model->failure()) << model->failure()->message;
        // The expected values are whole numbers, which a double holds exactly, so plain equality
        // is enough.
        EXPECT_EQ(c.stored(shown(id).selection().parts(0)), c.expected);
        // Leaves the document without masks, so the drag below finds its own mask in first place
        // when it calls `committedPart(0)`.
        model->maskEditing().removeMask(id);
        ASSERT_TRUE(quiet());
    }
    // A dragged bound drafts, and commits what it shows.
    const std::string id = maskWith({luminance(20, 60, 10)});
    PartRow* dragged = row(id, 0);
    // Taken once `maskWith` has gone quiet, so the edits that made the mask are not counted.
    const std::uint32_t before = committed().revision();
    dragged->applySlider(1, 50, ChangePhase::ongoing);
    // Checked before any wait: `quiet()` returns only when the drafts are empty, so afterwards
    // there would be nothing to see.
    EXPECT_FALSE(model->liveDrafts().draftMasks().empty());
    dragged->applySlider(1, 45, ChangePhase::ended);
    ASSERT_TRUE(quiet());
    // Two slider changes, 50 and then 45, make one revision. The value of the ongoing change lived
    // in the draft and got no revision of its own.
    EXPECT_EQ(committed().revision(), before + 1);
    EXPECT_EQ(committedPart(0).luminance_range().high(), 45);
}

TEST_F(PartRowOverTheBackend, ModeInversionAndRemovalCommitAndRemovalClearsThePartSelection) {
    ENTER_MASKS_OR_SKIP();
    const std::string id = maskWith({luminance(10, 90, 0), luminance(30, 70, 5)});
    // The backend stores no unspecified mode; the row shows one as adding.
    v1::SelectionPart unspecified = shown(id).selection().parts(0);
    // Only this local copy changes. The stored part still says add, while the row is handed the
    // unspecified mode directly.
    unspecified.set_mode(v1::SELECTION_MODE_UNSPECIFIED);
    PartRow* first = place(new PartRow(*model, shown(id), 0, unspecified), QSize(276, 120));
    EXPECT_EQ(first->modeButton()->symbolName(), QStringLiteral("plus.circle"));
    EXPECT_EQ(first->modeButton()->toolTip(),
              QStringLiteral("Adds to the mask; click to subtract"));
    // The row treats the unspecified mode as adding, so the click goes to subtract, stored as 2,
    // and not to add.
    click(first->modeButton());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(int(committedPart(0).mode()), 2);
    EXPECT_EQ(first->modeButton()->symbolName(), QStringLiteral("plus.circle"))
        << "a row built once shows what it was given";
    // The row does not follow the model by itself; without this call the button would still show
    // the plus. The next click then goes from subtract back to add, stored as 1.
    first->setPart(shown(id), shown(id).selection().parts(0));
    EXPECT_EQ(first->modeButton()->symbolName(), QStringLiteral("minus.circle"));
    click(first->modeButton());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(int(committedPart(0).mode()), 1);
    click(first->invertButton());
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(committedPart(0).invert());
    first->setPart(shown(id), shown(id).selection().parts(0));
    EXPECT_TRUE(first->invertButton()->hasAccentEdge());
    // The day ground is for the picture alone; the night ground set up by the fixture is put back
    // right after it.
    context->setGroundAndBackdrop(style::Ground::day, style::Backdrop::matching);
    shot(root, QStringLiteral("mask-part-inverted-day"));
    context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
    EXPECT_FALSE(committedPart(1).invert()) << "only its own part";

    // Removing a part that is not selected also leaves no part selected.
    model->maskEditing().selectPart(1);
    // Makes sure there is a selection to lose. Without it the check after the removal would also
    // pass if no part had ever been selected.
    ASSERT_EQ(model->maskEditing().selectedPartIndex(), 1);
    // The row stands for part 0 while part 1 is selected. Once part 0 is gone, one part is left
    // and index 1 would point past the end.
    click(first->removeButton());
    ASSERT_TRUE(quiet());
    EXPECT_FALSE(model->maskEditing().selectedPartIndex());
    ASSERT_EQ(committed().document().local_adjustments(0).selection().parts_size(), 1);
    // A low of 30 belongs to what was the second part, so the part with low 10 is the one that
    // went.
    EXPECT_EQ(committedPart(0).luminance_range().low(), 30);
}

TEST_F(PartRowOverTheBackend, AChangeAfterThePartsOrSamplesShrankChangesNothing) {
    ENTER_MASKS_OR_SKIP();
    const std::string id = maskWith({luminance(10, 90, 0), colors(3, 25)});
    // This row is kept through the whole test and not given new data, so it goes on showing three
    // swatches and addressing position 1. Placing another row here would delete it.
    PartRow* second = row(id, 1);
    ASSERT_EQ(second->swatches().size(), 3u);
    // The samples shrink to one behind the row's back: the third swatch
    // addresses nothing.
    model->maskEditing().updateMask(id, ChangePhase::ended, [](v1::LocalAdjustment& mask) {
        // The arguments are a start and a count: samples 1 and 2 go, sample 0 stays.
        mask.mutable_selection()
            ->mutable_parts(1)
            ->mutable_color_range()
            ->mutable_samples()
            ->DeleteSubrange(1, 2);
    });
    ASSERT_TRUE(quiet());
    const std::uint32_t revision = committed().revision();
    // The last of the old swatches stands for sample 2, but only sample 0 exists. The click must
    // neither fail nor take the remaining sample.
    click(second->swatches()[2]);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(committedPart(1).color_range().samples_size(), 1);

    // Then the first part goes: position 1 addresses no part.
    model->maskEditing().updateMask(id, ChangePhase::ended, [](v1::LocalAdjustment& mask) {
        // The colour part moves from position 1 to position 0, so the row's index is now one past
        // the end.
        mask.mutable_selection()->mutable_parts()->DeleteSubrange(0, 1);
    });
    ASSERT_TRUE(quiet());
    const v1::LocalAdjustment left = shown(id);
    // Each control is used in turn on the outdated row, and the whole mask is compared after each,
    // so a stray change to any field is pinned to the control that made it.
    for (const auto& act : std::vector<std::function<void()>>{
             [&] { second->applySlider(0, 70, ChangePhase::ended); },
             [&] { click(second->modeButton()); },
             [&] { click(second->invertButton()); },
             [&] { click(second->removeButton()); },
         }) {
        act();
        ASSERT_TRUE(quiet());
        EXPECT_EQ(shown(id).SerializeAsString(), left.SerializeAsString());
    }
    EXPECT_FALSE(model->failure());
    EXPECT_EQ(committed().document().local_adjustments(0).selection().parts_size(), 1);
    // Still 25 and not the 70 sent by the slider: the change did not land on the colour part that
    // moved to position 0.
    EXPECT_EQ(committedPart(0).color_range().range(), 25);
    // Not an equality, because removing the first part was itself an edit made after `revision`
    // was read.
    EXPECT_GE(committed().revision(), revision);
}

// These rows get parts that exist only in the test. The mask has an id and nothing else, and no
// part is sent to the backend, so this covers display alone.
TEST_F(PartRowOverTheBackend, EachKindShowsItsOwnLines) {
    ENTER_MASKS_OR_SKIP();
    v1::MaskImage listed;
    listed.set_image_id("picture-1");
    listed.set_name("Soft <b>edge</b>");
    // The row finds a picture's name through this list by its id. The name holds markup on
    // purpose, to show that it is not rendered.
    model->maskEditing().setMaskImages({listed});
    v1::LocalAdjustment mask;
    mask.set_id("mask-shown");
    // Each call deletes the row made by the call before, so a returned pointer is good only until
    // the next call.
    const auto rowFor = [&](const v1::SelectionPart& part) {
        return place(new PartRow(*model, mask, 0, part), QSize(276, 140));
    };
    {
        SCOPED_TRACE("a stored scale of 0 shows 1, the listed picture's name as plain text");
        v1::SelectionPart part;
        part.mutable_image_mask()->set_image_id("picture-1");
        part.mutable_image_mask()->set_rotation(-15);
        PartRow* r = rowFor(part);
        ASSERT_EQ(r->sliders().size(), 2u);
        // The scale was not set and so reads 0, which has no place on a logarithmic slider; the
        // row shows 1 instead.
        EXPECT_EQ(r->sliders()[0]->value(), 1);
        EXPECT_EQ(r->sliders()[0]->scale().spacing(), style::SliderScale::Spacing::logarithmic);
        EXPECT_EQ(r->sliders()[1]->value(), -15);
        ASSERT_TRUE(r->pictureName());
        EXPECT_EQ(r->pictureName()->text(), QStringLiteral("Soft <b>edge</b>"));
        EXPECT_EQ(r->pictureName()->textFormat(), Qt::PlainText);
        shot(*r, QStringLiteral("mask-part-picture"));
        part.mutable_image_mask()->set_image_id("picture-gone");
        r->setPart(mask, part);
        EXPECT_EQ(r->pictureName()->text(), QStringLiteral("picture-gone"))
            << "an unlisted picture shows its id";
    }
    struct Case {
        const char* name;
        v1::SelectionPart part;
        // No value means the row must have no instances line at all, which differs from a line
        // with some text.
        std::optional<QString> instances;
        bool clear;
    };
    v1::SelectionPart subject;
    subject.mutable_ai_selection()->set_task(v1::AI_SELECTION_TASK_SUBJECT);
    v1::SelectionPart people = subject;
    people.mutable_ai_selection()->set_task(v1::AI_SELECTION_TASK_PERSON);
    for (int i = 0; i < 3; ++i) people.mutable_ai_selection()->add_instances()->set_x(0.1 * i);
    v1::SelectionPart sky = subject;
    sky.mutable_ai_selection()->set_task(v1::AI_SELECTION_TASK_SKY);
    const std::vector<Case> cases = {
        {"a subject without instances", subject, QStringLiteral("All found"), false},
        {"people with three instances", people, QStringLiteral("3 picked"), true},
        {"a sky has no instances line", sky, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartRow* r = rowFor(c.part);
        EXPECT_EQ(bool(r->instancesText()), c.instances.has_value());
        // Without the line there is no label or clear button to look at, so the checks below are
        // skipped.
        if (!c.instances) continue;
        EXPECT_EQ(r->instancesText()->text(), *c.instances);
        // Asks whether the button would show if the row did, so the result does not hang on the
        // window being on screen.
        EXPECT_EQ(r->clearInstances()->isVisibleTo(r), c.clear);
    }
    {
        SCOPED_TRACE("one sample's swatch is disabled, two are not");
        PartRow* one = rowFor(colors(1, 25));
        ASSERT_EQ(one->swatches().size(), 1u);
        EXPECT_FALSE(one->swatches()[0]->isEnabled());
        // Deletes `one`, so its checks have to come before this line.
        PartRow* two = rowFor(colors(2, 25));
        ASSERT_EQ(two->swatches().size(), 2u);
        EXPECT_TRUE(two->swatches()[0]->isEnabled());
        EXPECT_TRUE(two->swatches()[1]->isEnabled());
        EXPECT_NE(two->swatches()[0]->color(), two->swatches()[1]->color());
    }
    {
        SCOPED_TRACE("a part without a kind: a circle, other, no controls");
        v1::SelectionPart none;
        // Merely touching the field makes the selection present while its task stays unspecified,
        // which is how a part ends up with no kind the row knows.
        none.mutable_ai_selection();
        PartRow* r = rowFor(none);
        EXPECT_EQ(r->glyph(), QStringLiteral("circle"));
        EXPECT_EQ(r->title(), QStringLiteral("Other"));
        EXPECT_TRUE(r->sliders().empty());
        EXPECT_FALSE(r->instancesText());
    }
}

}  // namespace
}  // namespace palomir::develop
