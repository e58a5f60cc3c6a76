// Mask parts picked on the picture over the scripted host: click targets,
// sampling, the caps on samples and instances, late answers after the
// selection moved, mask pictures and the brush preview.

#include <google/protobuf/util/message_differencer.h>

#include "develop_edits_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using google::protobuf::util::MessageDifferencer;
using style::ChangePhase;

// Checks how picks on the picture become mask edits. A click samples a colour or maps its point to
// the source, and the result is added to a part of the mask and sent with ApplyOperations. The
// builders make the parts, a document whose mask "m" holds seven of them, and the backend's
// answers. The tests open that document at revision 3, choose a part and click. They compare whole
// messages with MessageDifferencer, so a stray change in another field fails too.
inline constexpr const char* kSample = "palomir.v1.RenderService/SampleColors";
inline constexpr const char* kListImages = "palomir.v1.MaskImageService/ListMaskImages";
inline constexpr const char* kImportImage = "palomir.v1.MaskImageService/ImportMaskImage";
inline constexpr const char* kDeleteImage = "palomir.v1.MaskImageService/DeleteMaskImage";

v1::WorkingColor colour(double r, double g, double b) {
    v1::WorkingColor color;
    color.set_red(r);
    color.set_green(g);
    color.set_blue(b);
    return color;
}

// The samples differ in red, from 0 up to 1.4 for 15 of them, so a lost or reordered sample shows
// in a comparison. The range of 30 differs from the 25 that a newly made part gets, which tells
// the two apart.
v1::SelectionPart colourPart(int samples) {
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    for (int i = 0; i < samples; ++i)
        *part.mutable_color_range()->add_samples() = colour(0.1 * i, 0, 0);
    part.mutable_color_range()->set_range(30);
    return part;
}

// Instances differ in x only: 15 of them run from 0 to 0.14. With a count of 0 just the task is
// set, as for the sky part.
v1::SelectionPart aiPart(v1::AiSelectionTask task, int instances) {
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    part.mutable_ai_selection()->set_task(task);
    for (int i = 0; i < instances; ++i)
        part.mutable_ai_selection()->add_instances()->set_x(0.01 * i);
    return part;
}

// Fully determined, so a test can build it again and compare it with a sent part to show that the
// strokes are untouched.
v1::SelectionPart brushPart() {
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    v1::BrushStroke* stroke = part.mutable_brush()->add_strokes();
    stroke->set_id("s1");
    stroke->set_radius(0.05);
    v1::BrushPoint* point = stroke->add_points();
    point->set_x(0.3);
    point->set_y(0.4);
    point->set_pressure(1);
    return part;
}

// Mask "m": 0 colour range of 15 samples, 1 colour range of 16, 2 subject of
// 15 instances, 3 person of 16, 4 sky, 5 a brush with one stroke, 6 luminance.
v1::EditDocument pickedDocument() {
    // Tests address the parts by position, so their order must hold, and an added part lands at
    // index 7. The counts sit on either side of the cap: a part of 15 takes one more, a part of 16
    // takes none.
    v1::EditDocument document = documentWith({{"exposure", "exposure_ev", 0}});
    v1::LocalAdjustment* mask = document.add_local_adjustments();
    mask->set_id("m");
    mask->set_enabled(true);
    mask->set_amount(100);
    (*mask->mutable_settings())["exposure"] = 0.5;
    v1::Selection* selection = mask->mutable_selection();
    *selection->add_parts() = colourPart(15);
    *selection->add_parts() = colourPart(16);
    *selection->add_parts() = aiPart(v1::AI_SELECTION_TASK_SUBJECT, 15);
    *selection->add_parts() = aiPart(v1::AI_SELECTION_TASK_PERSON, 16);
    *selection->add_parts() = aiPart(v1::AI_SELECTION_TASK_SKY, 0);
    *selection->add_parts() = brushPart();
    *selection->add_parts() = *defaultPart(PartKind::luminanceRange);
    return document;
}

// With taken false the answer still carries the colour, so code that ignored the flag would have a
// plausible value to use.
v1::SampleColorsResponse sampled(const v1::WorkingColor& color, bool taken = true) {
    v1::SampleColorsResponse response;
    v1::ColorSample* sample = response.add_samples();
    sample->set_sampled(taken);
    sample->set_red(color.red());
    sample->set_green(color.green());
    sample->set_blue(color.blue());
    return response;
}

v1::MapPointsResponse mappedTo(double x, double y) {
    v1::MapPointsResponse response;
    v1::MappedPoint* point = response.add_points();
    // A proto3 bool defaults to false, which would say that the point could not be mapped.
    point->set_mapped(true);
    point->mutable_point()->set_x(x);
    point->mutable_point()->set_y(y);
    return response;
}

class DevelopMaskPartsTest : public DevelopEditsTest {
  protected:
    // The document is given before the photo is opened, so that opening finds it. Settling after
    // the tool change leaves the test to start from a quiet model.
    DevelopModel& openPicked() {
        giveDocument(pickedDocument(), 3);
        DevelopModel& model = openMain();
        model.selectTool(Tool::mask);
        settle();
        return model;
    }

    // The mask that the last ApplyOperations wrote, when it was an update.
    std::optional<v1::LocalAdjustment> lastUpdate() {
        const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
        // Only the first operation of the last request is looked at. An insert gives nothing here,
        // so tests that add a new mask read the request themselves.
        if (applied.empty() || !applied.back().operations(0).has_update_local_adjustment())
            return std::nullopt;
        return applied.back().operations(0).update_local_adjustment().local_adjustment();
    }
};

TEST_F(DevelopMaskPartsTest, ClickTargetsAndTheCapsOnSamplesAndInstances) {
    DevelopModel& model = openPicked();
    fake_.script(kSample, answerNow(sampled(colour(0.2, 0.3, 0.4))));
    fake_.script(kMap, answerNow(mappedTo(0.6, 0.7)));
    // A row with a target but no change is a full part: it still reports what a click would pick,
    // yet the click sends nothing. Rows without a target are parts that take no clicks.
    struct Case {
        int part;
        std::optional<ClickTarget> target;
        bool changes;
    };
    const std::vector<Case> cases{
        {0, ClickTarget::color, true},    {1, ClickTarget::color, false},
        {2, ClickTarget::instance, true}, {3, ClickTarget::instance, false},
        {4, std::nullopt, false},         {5, std::nullopt, false},
        {6, std::nullopt, false},
    };
    std::size_t applies = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        model.maskEditing().selectPart(c.part);
        EXPECT_EQ(model.maskEditing().clickTarget(), c.target);
        // Copied for each row, because accepted clicks add up in the mask. By the row for part 2,
        // part 0 already holds the sample added by the first row, so a fresh document would not
        // match.
        const v1::LocalAdjustment before = model.maskEditing().masks()[0];
        finish(model.maskEditing().click(QPointF(0.25, 0.75)));
        if (!c.changes) {
            EXPECT_EQ(count(kApply), applies) << "nothing is sent";
            continue;
        }
        // Raises the expected count in the same step as the check. It is an ASSERT because
        // lastUpdate() is dereferenced below.
        ASSERT_EQ(count(kApply), ++applies);
        v1::LocalAdjustment expected = before;
        v1::SelectionPart& part = *expected.mutable_selection()->mutable_parts(c.part);
        if (c.target == ClickTarget::color) {
            *part.mutable_color_range()->add_samples() = colour(0.2, 0.3, 0.4);
        } else {
            // An instance is stored at the mapped point (0.6, 0.7), not at the click (0.25, 0.75).
            v1::SourcePoint* point = part.mutable_ai_selection()->add_instances();
            point->set_x(0.6);
            point->set_y(0.7);
        }
        EXPECT_TRUE(MessageDifferencer::Equals(*lastUpdate(), expected));
        // Answers the edit before the next row starts. The document opened at revision 3, so the
        // first edit is answered with 4 and the second with 5.
        answerOldest(kApply,
                     revised<v1::ApplyOperationsResponse>(static_cast<std::uint32_t>(3 + applies)));
    }
    const auto samples = requests<v1::SampleColorsRequest>(kSample);
    ASSERT_FALSE(samples.empty());
    // The click goes out unchanged in cropped output space. Only instances need source
    // coordinates, which is why the MapPoints request further down names both spaces.
    v1::SampleColorsRequest expected;
    expected.set_session_id("main");
    expected.set_space(v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    expected.add_points()->set_x(0.25);
    expected.mutable_points(0)->set_y(0.75);
    expected.set_radius(3);
    expected.set_stage(v1::SAMPLE_STAGE_WORKING);
    EXPECT_TRUE(MessageDifferencer::Equals(samples.front(), expected));
    const auto maps = requests<v1::MapPointsRequest>(kMap);
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.front().from(), v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    EXPECT_EQ(maps.front().to(), v1::COORDINATE_SPACE_SOURCE);

    // A sample the backend did not take changes nothing.
    fake_.script(kSample, answerNow(sampled(colour(1, 1, 1), false)));
    model.maskEditing().selectPart(0);
    finish(model.maskEditing().click(QPointF(0.5, 0.5)));
    EXPECT_EQ(count(kApply), applies);
}

TEST_F(DevelopMaskPartsTest, AFirstColourMakesAColourRangePartWithThePendingModeAndMask) {
    DevelopModel& model = openPicked();
    fake_.script(kSample, answerNow(sampled(colour(0.5, 0.25, 0.125))));
    // Selects an existing colour range first, so that the click has two possible places to go.
    model.maskEditing().selectPart(0);
    model.maskEditing().addPart(PartKind::colorRange, "m", v1::SELECTION_MODE_SUBTRACT);
    EXPECT_EQ(model.maskEditing().clickTarget(), ClickTarget::firstColor)
        << "the pending part wins over the selected colour range";
    finish(model.maskEditing().click(QPointF(0.5, 0.5)));
    v1::SelectionPart made;
    made.set_mode(v1::SELECTION_MODE_SUBTRACT);
    *made.mutable_color_range()->add_samples() = colour(0.5, 0.25, 0.125);
    // The range of a part made from a first colour, when the caller has given none.
    made.mutable_color_range()->set_range(25);
    const std::optional<v1::LocalAdjustment> update = lastUpdate();
    ASSERT_TRUE(update);
    // Seven parts and the new one make eight. It is appended at index 7, becomes the selected part
    // and ends the pending state.
    ASSERT_EQ(update->selection().parts_size(), 8);
    EXPECT_TRUE(MessageDifferencer::Equals(update->selection().parts(7), made));
    EXPECT_EQ(model.maskEditing().selectedPartIndex(), 7);
    EXPECT_FALSE(model.maskEditing().pendingPart());
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4));

    // Without a session nothing is sampled and no part is made.
    model.maskEditing().addMask(PartKind::colorRange);
    model.open(std::nullopt);
    settle();
    // Set again after the photo is closed, so there is a part for the click to make and only the
    // missing session holds it back.
    model.maskEditing().setPendingPart(
        PendingPart(PartKind::colorRange, std::nullopt, v1::SELECTION_MODE_ADD));
    // Counted here because the click earlier in the test has already sampled once.
    const std::size_t samples = count(kSample);
    finish(model.maskEditing().click(QPointF(0.5, 0.5)));
    EXPECT_EQ(count(kSample), samples);
    EXPECT_TRUE(model.maskEditing().pendingPart()) << "still waiting";
}

TEST_F(DevelopMaskPartsTest, AColourAnsweredAfterABrushPartWasSelectedIsDropped) {
    DevelopModel& model = openPicked();
    fake_.script(kSample, held());
    model.maskEditing().selectPart(0);
    bool done = false;
    // Started in the fixture's scope rather than run with finish(), which would wait for an answer
    // that is still held.
    scope_.start(awaitDone(model.maskEditing().click(QPointF(0.5, 0.5)), &done));
    const std::uint64_t call = oldestHeld(kSample);
    // Part 5 is a brush. A colour written to whichever part is selected when the answer comes
    // would land in a part of another kind.
    model.maskEditing().selectPart(5);
    ASSERT_TRUE(fake_.release(call, false, sampled(colour(0.9, 0.1, 0.1)).SerializeAsString()));
    EXPECT_TRUE(runUntil([&] {
        settle();
        return done;
    }));
    EXPECT_EQ(count(kApply), 0u) << "the late colour is not applied";
    // The next commit still holds the brush part's strokes.
    model.maskEditing().setMaskParameter("m", "exposure", 0.6, ChangePhase::ended);
    settle();
    const std::optional<v1::LocalAdjustment> update = lastUpdate();
    ASSERT_TRUE(update);
    EXPECT_TRUE(MessageDifferencer::Equals(update->selection().parts(5), brushPart()));
    EXPECT_TRUE(MessageDifferencer::Equals(update->selection().parts(0), colourPart(15)));
}

TEST_F(DevelopMaskPartsTest, MaskPicturesAreListedImportedPlacedAndDeleted) {
    DevelopModel& model = openPicked();
    v1::ListMaskImagesResponse listed;
    // Points into the listed message, which has to live until the end of the test because the id
    // is read through this pointer later.
    v1::MaskImage* image = listed.add_images();
    image->set_image_id(std::string(32, 'a'));
    image->set_name("leaf");
    fake_.script(kListImages, answerNow(listed));
    fake_.script(kImportImage, answerNow(v1::ImportMaskImageResponse()));
    fake_.script(kDeleteImage, answerNow(v1::DeleteMaskImageResponse()));
    // The import does two things: it gives back the picture from the answer and loads the list
    // again. The space and the percent sign in the name would both change if the encoded URL were
    // sent.
    const std::optional<v1::MaskImage> imported = finish(model.maskEditing().importMaskImage(
        QUrl::fromLocalFile(QStringLiteral("/tmp/a leaf%.png"))));
    ASSERT_TRUE(imported);
    EXPECT_TRUE(MessageDifferencer::Equals(*imported, v1::MaskImage()))
        << "no picture in the answer: defaults";
    const auto imports = requests<v1::ImportMaskImageRequest>(kImportImage);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].path(), "/tmp/a leaf%.png") << "not percent-encoded";
    EXPECT_EQ(imports[0].name(), "");
    ASSERT_EQ(model.maskEditing().maskImages().size(), 1u) << "the list was reloaded";
    EXPECT_EQ(model.maskEditing().maskImages()[0].name(), "leaf");

    model.maskEditing().placeMaskImage(image->image_id());
    EXPECT_EQ(count(kApply), 0u) << "nothing waits for a picture";
    model.maskEditing().addMask(PartKind::colorRange);
    model.maskEditing().placeMaskImage(image->image_id());
    EXPECT_EQ(count(kApply), 0u) << "a colour range waits, not a picture";
    // The picture part takes the place of the colour range that was waiting, so the next call has
    // somewhere to put the picture.
    model.maskEditing().addMask(PartKind::imageMask);
    model.maskEditing().placeMaskImage(image->image_id());
    settle();
    // Placing the picture creates a new mask, so the edit is an insert and lastUpdate() would give
    // nothing.
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(applied.size(), 1u);
    v1::SelectionPart placed;
    placed.set_mode(v1::SELECTION_MODE_ADD);
    placed.mutable_image_mask()->set_image_id(image->image_id());
    EXPECT_TRUE(MessageDifferencer::Equals(
        applied[0].operations(0).insert_local_adjustment().local_adjustment().selection().parts(0),
        placed));

    finish(model.maskEditing().deleteMaskImage(image->image_id()));
    ASSERT_EQ(count(kDeleteImage), 1u);
    EXPECT_EQ(requests<v1::DeleteMaskImageRequest>(kDeleteImage)[0].image_id(), image->image_id());
    // One listing after the import and one after the delete.
    EXPECT_EQ(count(kListImages), 2u);
    // The scripted listing held the picture even after the delete, so the list has one entry at
    // this point and a failure that cleared it would show.
    fake_.script(kListImages, FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                                                  wireError(v1::ERROR_CODE_INTERNAL)));
    finish(model.maskEditing().loadMaskImages());
    EXPECT_EQ(model.maskEditing().maskImages().size(), 1u) << "a failed listing keeps the list";
    EXPECT_TRUE(model.failure());

    // The preview lasts as long as the gesture: the ongoing phase turns it on and the ended phase
    // turns it off.
    model.maskEditing().previewBrush(ChangePhase::ongoing);
    EXPECT_TRUE(model.maskEditing().previewsBrush());
    model.maskEditing().previewBrush(ChangePhase::ended);
    EXPECT_FALSE(model.maskEditing().previewsBrush());
}

}  // namespace
}  // namespace palomir::develop::testing
