// Tray photos over the scripted host on a virtual clock: far tiles ask for
// nothing, near tiles render after a quiet fifth of a second, a frame brings
// the placeholder in its tone and a sharper thumbnail before the framed
// preview, a watermark keeps the preview on hand, and the marks of a run.

#include "palomir/exporting/tray_photo.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "export_page_scene.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/tray_layout.hpp"
#include "palomir/style/rim_overlays.hpp"

namespace palomir::exporting::testing {
namespace {

// Drives one tray tile over a scripted render service and a thumbnail source that records what it
// is asked. Time moves only by advance(), so a test can stop just short of a wait and then step
// past it. SetUp leaves a landed tile with a small flown image; a test then scripts render
// answers, changes the tile or the model, advances the clock, and reads the requests sent, the
// tile's state or grabbed pixels.
class TrayPhotoTest : public ExportPageTest {
  protected:
    void SetUp() override {
        ExportPageTest::SetUp();
        // The tile is built from *model_ below, so the model has to exist first.
        makeModel();
        root.resize(420, 300);
        const ExportPhoto photo = photosFor(1).front();
        thumbnails.aspects[photo.id] = photo.aspect;
        tile = new TrayPhoto(*model_, photo, sourceOf(&thumbnails), clock_, ticker, &root);
        tile->setShape(FramedShape(photo.aspect, std::nullopt));
        // The tests pass this same 270 by 180 to trayLongEdge() to work out the expected edge, so
        // change both together.
        tile->setPlace(QRectF(60, 60, 270, 180));
        tile->setFlownImage(photoPicture(photo.id, QSize(96, 64)));
        tile->setLanded(true);
        root.show();
        palomir::testing::runPending();
    }

    void TearDown() override {
        // The tile refers to the model and the clock, so it goes before the base tears down.
        // Deleting it also takes it off root's list of children, so root does not delete it again.
        delete tile;
        ExportPageTest::TearDown();
    }

    // With `later` the call is held until the test releases it, which leaves time to look at the
    // tile while it renders. Otherwise it is answered at once.
    void answerRenders(bool later = false) {
        v1::RenderResponse response;
        response.set_image(previewJpeg(QStringLiteral("p0"), QSize(768, 512)));
        fake_.script(kRender, later ? answerLater(response) : answerNow(response));
    }

    v1::RenderRequest lastRender() { return decoded<v1::RenderRequest>(lastRequest(kRender)); }

    // Takes a point in the tile's coordinates; the grab is of the whole root, hence the mapping.
    QRgb pixelAt(QPoint at) { return grabOf(&root).pixel(tile->mapTo(&root, at)); }

    TrayPhoto* tile = nullptr;
};

TEST_F(TrayPhotoTest, AFarTileAsksForNothingAndShowsThePlaceholder) {
    answerRenders();
    tile->setNear(false);
    // Five times the quiet time, so a count of zero means never asked, not merely not yet.
    advance(1000ms);
    EXPECT_TRUE(thumbnails.asked.empty());
    EXPECT_EQ(sentCount(kRender), 0u);
    EXPECT_FALSE(tile->showsRendered());
}

TEST_F(TrayPhotoTest, ANearTileRendersAfterAQuietFifthOfASecond) {
    answerRenders(true);
    tile->setNear(true);
    advance(190ms);
    EXPECT_EQ(sentCount(kRender), 0u);
    // Without a frame and a preview no thumbnail is fetched.
    EXPECT_TRUE(thumbnails.asked.empty());
    // 190 ms stayed short of the 200 ms wait; these 20 make 210 and pass it.
    advance(20ms);
    ASSERT_EQ(sentCount(kRender), 1u);
    EXPECT_EQ(lastRender().picture().long_edge(), trayLongEdge(QSizeF(270, 180), 1));
    EXPECT_TRUE(tile->isRendering());
    EXPECT_TRUE(tile->spinner()->isVisible());
    ASSERT_TRUE(fake_.release(fake_.heldCalls(kRender).front()));
    ASSERT_TRUE(runUntil([&] { return tile->showsRendered(); }));
    EXPECT_FALSE(tile->isRendering());
    EXPECT_FALSE(tile->spinner()->isVisible());
    // Leaving the near zone drops the pictures.
    tile->setNear(false);
    palomir::testing::runPending();
    EXPECT_FALSE(tile->renderedKey().has_value());
}

TEST_F(TrayPhotoTest, TurningAFrameOnShowsThePlaceholderInItsToneThenTheFramedPreview) {
    answerRenders();
    tile->setNear(true);
    advance(250ms);
    ASSERT_TRUE(runUntil([&] { return tile->showsRendered(); }));
    advance(300ms);
    const std::uint32_t edge = trayLongEdge(QSizeF(270, 180), 1);

    v1::PictureFrame frame;
    frame.set_shape(v1::FRAME_SHAPE_BORDER);
    frame.set_tone(v1::FRAME_TONE_BLACK);
    model_->setFrame(frame);
    // The model's frame decides what is rendered, while the shape is handed to the tile
    // separately, so the test sets both.
    tile->setShape(FramedShape(1.5, frame));
    // At once: the placeholder in black, the corners sharper.
    EXPECT_FALSE(tile->showsRendered());
    // Three pixels in from the tile's corner lies on the border, so the pixel gives the frame's
    // tone and not the photo.
    const QPoint corner = tile->tileRect().topLeft().toPoint() + QPoint(3, 3);
    EXPECT_EQ(QColor(pixelAt(corner)), QColor(Qt::black));
    palomir::testing::runPending();
    // The sharper thumbnail at the preview's long edge, in the photo's place.
    ASSERT_EQ(thumbnails.asked.size(), 1u);
    EXPECT_EQ(thumbnails.asked.front(), std::make_pair(QStringLiteral("p0"), std::int64_t(edge)));
    EXPECT_TRUE(tile->sharper().has_value());
    saveGrab(grabOf(&root), QStringLiteral("tray-photo-framed-placeholder"));
    // The unframed render is already counted, so the framed one is checked as one more than this.
    const std::size_t renders = sentCount(kRender);
    advance(210ms);
    ASSERT_EQ(sentCount(kRender), renders + 1);
    EXPECT_TRUE(lastRender().picture().has_frame());
    ASSERT_TRUE(runUntil([&] { return tile->showsRendered(); }));
    EXPECT_FALSE(tile->sharper().has_value());
    advance(300ms);
}

TEST_F(TrayPhotoTest, AWatermarkOrSizeChangeKeepsThePreviewOnHand) {
    answerRenders();
    tile->setNear(true);
    advance(250ms);
    ASSERT_TRUE(runUntil([&] { return tile->showsRendered(); }));
    // From here answers are held, so a preview still showing must be the earlier one.
    answerRenders(true);
    model_->setWatermark(ExportModel::textWatermark(QStringLiteral("© Someone")));
    EXPECT_TRUE(tile->showsRendered());
    EXPECT_TRUE(tile->renderKey().watermark.has_value());
    advance(210ms);
    EXPECT_TRUE(tile->isRendering());
    EXPECT_TRUE(tile->showsRendered());
    EXPECT_TRUE(thumbnails.asked.empty());
    EXPECT_TRUE(lastRender().picture().has_watermark());
    // A blank watermark is left out of the key.
    model_->setWatermark(ExportModel::textWatermark(QStringLiteral(" \t")));
    EXPECT_FALSE(tile->renderKey().watermark.has_value());
    // 390 by 260 keeps the 3:2 aspect, so only the size changes.
    tile->setPlace(QRectF(20, 20, 390, 260));
    EXPECT_TRUE(tile->showsRendered());
}

TEST_F(TrayPhotoTest, MarksDimTheTileAndShowTheRimOrTheFailureDot) {
    struct Case {
        ExportMark mark;
        bool dot;
        bool rim;
    };
    client::PalomirError error(v1::ERROR_CODE_FILE_WRITE_FAILED, "disk full");
    const Case cases[] = {
        {ExportMark(ExportMark::Kind::none), false, false},
        {ExportMark(ExportMark::Kind::waiting), false, false},
        {ExportMark(ExportMark::Kind::working), false, true},
        {ExportMark(ExportMark::Kind::done), false, false},
        {ExportMark(ExportMark::Kind::failed, error), true, false},
    };
    // One tile goes through the marks in turn, so `done` also checks that the rim of `working` has
    // gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mark.kind));
        tile->setMark(c.mark);
        advance(1000ms);
        // A rim that faded out is deleted later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(tile->failureDot()->isVisible(), c.dot);
        EXPECT_EQ(!root.findChildren<style::WorkingRim*>().isEmpty(), c.rim);
        if (c.dot) {
            EXPECT_FALSE(tile->failureDot()->toolTip().isEmpty());
            saveGrab(grabOf(&root), QStringLiteral("tray-photo-failed"));
        }
    }
}

TEST_F(TrayPhotoTest, TheTileLiftsUnderThePointerAndHidesUntilLanded) {
    QTest::mouseMove(tile, tile->tileRect().center().toPoint());
    EXPECT_TRUE(tile->isHovering());
    advance(500ms);
    EXPECT_EQ(tile->face()->y(), int(tile->tileRect().y() - TrayPhoto::kLift));
    // This point is inside the widget but outside tileRect(), which is what hovering follows.
    QTest::mouseMove(tile, QPoint(2, 2));
    EXPECT_FALSE(tile->isHovering());

    tile->setLanded(false);
    const QImage bare = grabOf(&root);
    const QPoint middle = tile->mapTo(&root, tile->tileRect().center().toPoint());
    // An unlanded tile paints nothing, so its middle has the same colour as the root's bare
    // corner.
    EXPECT_EQ(bare.pixel(middle), bare.pixel(QPoint(2, 2)));
}

}  // namespace
}  // namespace palomir::exporting::testing
