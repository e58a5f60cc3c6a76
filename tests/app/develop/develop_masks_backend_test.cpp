// Masks over the real library: a render session on the synthetic Bayer photo
// the build makes; a luminance-range mask dragged and committed, a colour
// click making a colour-range part, and a mask picture imported, listed,
// placed and deleted.

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "develop_backend_fixture.hpp"
#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {
namespace {

namespace fs = std::filesystem;
namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using style::ChangePhase;
using testing::wait;

class MasksOverTheBackend : public testing::BayerPhotoOverTheBackend {
  protected:
    // Reads the document from the backend and not from the model, so the tests check what was
    // really committed. A failed read is recorded and gives an empty response at revision 0, and
    // the test goes on to its own checks.
    v1::GetDocumentResponse committed() {
        v1::GetDocumentRequest request;
        request.set_version_id(versionID);
        const auto answer = wait(client::EditServiceClient(real.host()).getDocument(request));
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        return answer.ok() ? answer.value() : v1::GetDocumentResponse();
    }
};

TEST_F(MasksOverTheBackend, ALuminanceMaskDraggedAndCommittedIsInTheNextRevision) {
    OPEN_PHOTO_OR_SKIP();
    model->selectTool(Tool::mask);
    model->maskEditing().addMask(PartKind::luminanceRange);
    // The new mask is selected by the time addMask returns, so its id can be read without waiting.
    ASSERT_TRUE(model->maskEditing().selectedMaskID());
    const std::string id = *model->maskEditing().selectedMaskID();
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    // Taken after the insertion has settled. The mask's own commit is thus part of the starting
    // revision and not of the drag's.
    const std::uint32_t inserted = committed().revision();
    // Four values of a drag in progress and then 1.0 as its end: five calls that together may add
    // a single revision, so from revision 2 the document would go to 3.
    for (const double ev : {0.2, 0.4, 0.6, 0.8})
        model->maskEditing().setMaskParameter(id, "exposure", ev, ChangePhase::ongoing);
    model->maskEditing().setMaskParameter(id, "exposure", 1.0, ChangePhase::ended);
    ASSERT_TRUE(settled());
    // The draft has to give way to the committed mask before the document is compared.
    ASSERT_TRUE(runUntil([&] { return model->liveDrafts().draftMasks().empty(); }, kGenerous));
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    const v1::GetDocumentResponse document = committed();
    EXPECT_EQ(document.revision(), inserted + 1) << "the drag commits once";
    ASSERT_EQ(document.document().local_adjustments_size(), 1);
    const v1::LocalAdjustment& mask = document.document().local_adjustments(0);
    EXPECT_EQ(mask.id(), id);
    // The value the drag ended on, not one of the four on the way.
    EXPECT_EQ(mask.settings().at("exposure"), 1.0);
    ASSERT_EQ(mask.selection().parts_size(), 1);
    EXPECT_TRUE(mask.selection().parts(0).has_luminance_range());
}

TEST_F(MasksOverTheBackend, AColourClickSamplesAndMakesAColourRangePart) {
    OPEN_PHOTO_OR_SKIP();
    model->selectTool(Tool::mask);
    model->maskEditing().addMask(PartKind::colorRange);
    // Adding the mask leaves it waiting for a click on a colour; the click further down makes the
    // part.
    ASSERT_EQ(model->maskEditing().clickTarget(), ClickTarget::firstColor);
    // Samples the point first to learn the colour the click should store. The outer optional is
    // empty when the task did not finish, the inner one when no colour was sampled, and value_or
    // folds both into one.
    const std::optional<v1::WorkingColor> sampled =
        finish(model->maskEditing().sampleColor(QPointF(0.5, 0.5))).value_or(std::nullopt);
    ASSERT_TRUE(sampled) << (model->failure() ? model->failure()->message : "not sampled");
    ASSERT_TRUE(finish(model->maskEditing().click(QPointF(0.5, 0.5))));
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    const v1::GetDocumentResponse document = committed();
    ASSERT_EQ(document.document().local_adjustments_size(), 1);
    const v1::SelectionPart& part = document.document().local_adjustments(0).selection().parts(0);
    ASSERT_TRUE(part.has_color_range());
    // One sample, although the point was sampled twice: sampleColor alone adds nothing to the
    // mask.
    ASSERT_EQ(part.color_range().samples_size(), 1);
    // The test sets no range, so 25 is what a new part starts with.
    EXPECT_EQ(part.color_range().range(), 25.0);
    EXPECT_NEAR(part.color_range().samples(0).red(), sampled->red(), 1e-9);
    EXPECT_NEAR(part.color_range().samples(0).green(), sampled->green(), 1e-9);
    EXPECT_EQ(model->maskEditing().clickTarget(), ClickTarget::color)
        << "the new part takes further samples";
}

TEST_F(MasksOverTheBackend, AMaskPictureIsImportedListedPlacedAndDeleted) {
    OPEN_PHOTO_OR_SKIP();
    QImage picture(64, 48, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
        // A ramp from left to right: column 0 is black and column 63 has grey 63 * 4 = 252, which
        // still fits in 8 bits.
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
    }
    // Lies beside the photos folder and not in it, so it does not become one of the photos. The
    // blank in the name has to survive the way into the picture's name.
    const fs::path file = real.photos().parent_path() / "soft edge.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    const std::optional<v1::MaskImage> imported =
        finish(model->maskEditing().importMaskImage(
                   QUrl::fromLocalFile(QString::fromStdString(file.string()))))
            .value_or(std::nullopt);
    ASSERT_TRUE(imported) << (model->failure() ? model->failure()->message : "no answer");
    EXPECT_EQ(imported->name(), "soft edge") << "an empty name takes the file's";
    // Read straight after the import has finished: the list must hold the new picture by then.
    ASSERT_EQ(model->maskEditing().maskImages().size(), 1u);
    EXPECT_EQ(model->maskEditing().maskImages()[0].image_id(), imported->image_id());

    model->selectTool(Tool::mask);
    model->maskEditing().addMask(PartKind::imageMask);
    // Comes after addMask, since the picture goes into the mask just added.
    model->maskEditing().placeMaskImage(imported->image_id());
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    const v1::GetDocumentResponse document = committed();
    ASSERT_EQ(document.document().local_adjustments_size(), 1);
    EXPECT_EQ(document.document().local_adjustments(0).selection().parts(0).image_mask().image_id(),
              imported->image_id());

    // The history keeps the placed picture: its deletion is refused and
    // reported, and the list stays. A picture nothing uses goes.
    ASSERT_TRUE(finish(model->maskEditing().deleteMaskImage(imported->image_id())));
    EXPECT_TRUE(model->failure()) << "the history references it";
    EXPECT_EQ(model->maskEditing().maskImages().size(), 1u);
    // Clears the expected failure, so that the check after the second deletion speaks of that
    // deletion alone.
    model->setFailure(std::nullopt);
    const fs::path second = real.photos().parent_path() / "second.png";
    // Turns the ramp around, so column 0 now has 252 and column 63 is black. The second import
    // thus brings a picture with other content than the first.
    picture.mirror(true, false);
    ASSERT_TRUE(picture.save(QString::fromStdString(second.string()), "PNG"));
    const std::optional<v1::MaskImage> unused =
        finish(model->maskEditing().importMaskImage(
                   QUrl::fromLocalFile(QString::fromStdString(second.string()))))
            .value_or(std::nullopt);
    ASSERT_TRUE(unused);
    // The list must have grown to two before the deletion, or the single entry left afterwards
    // would prove nothing.
    ASSERT_EQ(model->maskEditing().maskImages().size(), 2u);
    ASSERT_TRUE(finish(model->maskEditing().deleteMaskImage(unused->image_id())));
    EXPECT_FALSE(model->failure()) << model->failure()->message;
    ASSERT_EQ(model->maskEditing().maskImages().size(), 1u);
    // The entry left is compared by id, to be sure that the unused picture went and the placed one
    // stayed.
    EXPECT_EQ(model->maskEditing().maskImages()[0].image_id(), imported->image_id());
}

}  // namespace
}  // namespace palomir::develop
