// Export previews over the scripted C interface: the render request, decoding
// and colour conversion, the recorded headrooms and the HDR checks.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QSignalSpy>

#include "export_model_fixture.hpp"
#include "palomir/v1/render_service.pb.h"
#include "qt_printers.hpp"

namespace palomir::exporting::testing {
namespace {

using google::protobuf::util::MessageDifferencer;
using PreviewResult = client::Result<std::optional<ExportPreview>>;

// A small JPEG tagged Display P3, as the backend renders previews.
std::string displayP3Jpeg() {
    // Small and not square, so the size check on the decoded preview would also catch swapped
    // sides.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(QColor(220, 40, 30));
    // This tags the picture without converting its pixels. The tag is written into the JPEG as a
    // profile, which gives the model something to convert from.
    picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "JPEG", 90));
    return bytes.toStdString();
}

// `version` is taken by value because the coroutine outlives the caller's expression. An empty
// `result` means no answer yet, which keeps that case apart from an error.
client::Task<> awaitPreview(ExportModel* model, QString version, std::uint32_t longEdge,
                            std::optional<PreviewResult>* result) {
    PreviewResult answer = co_await model->preview(std::move(version), longEdge);
    result->emplace(std::move(answer));
}

class ExportModelPreviewTest : public ExportModelTest {
  protected:
    PreviewResult previewNow(const QString& version, std::uint32_t longEdge = 512) {
        std::optional<PreviewResult> result;
        scope().start(awaitPreview(model_.get(), version, longEdge, &result));
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        // Without an answer the caller gets an ordinary error, so its own assertion fails instead
        // of an empty optional being read.
        if (!result) return PreviewResult(client::PalomirError(-1, "no answer"));
        return std::move(*result);
    }

    void answerRender(const std::string& image, double headroom) {
        v1::RenderResponse response;
        response.set_image(image);
        response.set_hdr_headroom_stops(headroom);
        // Stays in force for later renders, so one call can serve a whole loop of previews.
        fake_.script(kRender, answerNow(response));
    }
};

TEST_F(ExportModelPreviewTest, TheRequestCarriesTheFrameAlwaysAndTheWatermarkOnlyWhenReady) {
    v1::PictureFrame frame;
    frame.set_shape(v1::FRAME_SHAPE_BAND);
    frame.set_tone(v1::FRAME_TONE_BLACK);
    const v1::Watermark mark = ExportModel::textWatermark(QStringLiteral("© Ana"));
    struct Case {
        const char* what;
        std::optional<v1::PictureFrame> frame;
        std::optional<v1::Watermark> watermark;
        std::string destination;
        bool sendsWatermark;
    };
    // The watermark is sent when it has visible text and the destination is not empty; either one
    // missing holds it back. The frame has no such condition: in the fourth case the frame is sent
    // and the watermark is not.
    const std::vector<Case> cases{
        {"nothing drawn", std::nullopt, std::nullopt, "/out", false},
        {"a frame without a destination", frame, std::nullopt, "", false},
        {"a watermark, ready", std::nullopt, mark, "/out", true},
        {"a watermark without a destination", frame, mark, "", false},
        {"a blank watermark", frame, ExportModel::textWatermark(QStringLiteral(" ")), "/out",
         false},
    };
    ExportModel& model = makeModel();
    answerRender(displayP3Jpeg(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, because the destination decides whether the watermark is ready.
        model.mutateSettings([&](v1::ExportSettings& s) {
            // The export's own choices play no part.
            s.set_format(v1::EXPORT_FORMAT_TIFF);
            s.set_color_space(v1::EXPORT_COLOR_SPACE_REC2020);
            s.set_hdr(false);
            s.mutable_size()->set_mode(v1::RESIZE_MODE_LONG_EDGE);
            s.set_destination(c.destination);
        });
        model.setFrame(c.frame);
        // Set even when empty, which removes the watermark left by the case before.
        model.setWatermark(c.watermark);
        ASSERT_TRUE(previewNow(QStringLiteral("v-1"), 640).ok());
        const auto request = decoded<v1::RenderRequest>(lastRequest(kRender));
        v1::RenderRequest expected;
        // These values hold for each case: the preview is an HDR JPEG in Display P3 at quality 88,
        // although the settings above say TIFF, Rec. 2020 and no HDR.
        expected.set_format(v1::EXPORT_FORMAT_JPEG);
        expected.set_quality(88);
        v1::RenderedPicture& picture = *expected.mutable_picture();
        picture.set_version_id("v-1");
        picture.set_long_edge(640);
        picture.set_color_space(v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
        picture.set_hdr(true);
        if (c.frame) *picture.mutable_frame() = *c.frame;
        if (c.sendsWatermark) *picture.mutable_watermark() = *c.watermark;
        // Compares whole messages, so a field that leaked from the export settings into the
        // request, such as the resize mode, would fail here as well.
        EXPECT_TRUE(MessageDifferencer::Equals(request, expected)) << request.DebugString();
    }
}

TEST_F(ExportModelPreviewTest, APreviewIsDecodedInSrgbAndRecordsTheHeadroom) {
    ExportModel& model = makeModel();
    QSignalSpy headrooms(&model, &ExportModel::headroomsChanged);
    struct Case {
        const char* version;
        double headroom;
        bool hasHDR;
    };
    // A headroom counts as HDR when it is above zero. The -1.0 is recorded as it came, yet hasHDR
    // is false for it.
    const std::vector<Case> cases{
        {"flat", 0.0, false}, {"bright", 1.5, true}, {"odd", -1.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        answerRender(displayP3Jpeg(), c.headroom);
        const PreviewResult result = previewNow(QString::fromUtf8(c.version));
        ASSERT_TRUE(result.ok()) << result.error().message;
        // Two levels are checked: the result says whether the call worked, the optional whether
        // its bytes gave a picture.
        ASSERT_TRUE(result.value().has_value());
        const ExportPreview& preview = *result.value();
        EXPECT_EQ(preview.picture.size(), QSize(8, 6));
        // The bytes were tagged Display P3, so this passes only if the preview was converted or
        // retagged on decoding.
        EXPECT_EQ(preview.picture.colorSpace(), QColorSpace(QColorSpace::SRgb));
        // No HDR display here: never an HDR picture, whatever the headroom.
        EXPECT_FALSE(preview.hdr.has_value());
        EXPECT_EQ(model.headrooms().at(QString::fromUtf8(c.version)), c.headroom);
        EXPECT_EQ(model.hasHDR(QString::fromUtf8(c.version)), c.hasHDR);
    }
    // One signal for each of the three versions previewed so far.
    EXPECT_EQ(headrooms.count(), 3);
    // One photo with HDR is enough. A version that was never previewed, like "unseen" below,
    // counts as having none, and so does an empty list.
    EXPECT_TRUE(model.anyHDR({QStringLiteral("flat"), QStringLiteral("bright")}));
    EXPECT_FALSE(
        model.anyHDR({QStringLiteral("flat"), QStringLiteral("odd"), QStringLiteral("unseen")}));
    EXPECT_FALSE(model.anyHDR({}));

    // A later preview replaces the version's headroom.
    answerRender(displayP3Jpeg(), 0.0);
    // "bright" goes from 1.5 to 0.0, so an older, higher value must not be kept.
    ASSERT_TRUE(previewNow(QStringLiteral("bright")).ok());
    EXPECT_FALSE(model.hasHDR(QStringLiteral("bright")));

    // HDR is lost when it does not apply to a photo that showed some.
    answerRender(displayP3Jpeg(), 2.0);
    ASSERT_TRUE(previewNow(QStringLiteral("bright")).ok());
    // PNG takes no HDR, so hdrApplies turns false while the recorded headroom stays. The two
    // together are the state in which HDR would be lost.
    model.mutateSettings([](v1::ExportSettings& s) { s.set_format(v1::EXPORT_FORMAT_PNG); });
    EXPECT_TRUE(!model.hdrApplies() && model.anyHDR({QStringLiteral("bright")}));
}

TEST_F(ExportModelPreviewTest, BytesThatGiveNoPictureReturnNoneAndRecordNothing) {
    ExportModel& model = makeModel();
    // No bytes at all and bytes that are no image take the same way out: the call itself
    // succeeded, so the result is ok but holds no picture.
    for (const std::string& bytes : {std::string(), std::string("not a picture at all")}) {
        answerRender(bytes, 2.0);
        const PreviewResult result = previewNow(QStringLiteral("v"));
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(result.value().has_value());
        // The answer named a headroom of 2.0, so an empty map shows that headrooms are recorded
        // for decoded pictures only.
        EXPECT_TRUE(model.headrooms().empty());
    }
}

TEST_F(ExportModelPreviewTest, ARenderErrorGoesToTheCallerAndLeavesTheFailure) {
    ExportModel& model = makeModel();
    fake_.script(kRender, failNow(v1::ERROR_CODE_NOT_FOUND, "no such version"));
    // Watches the model's own failure, which must stay untouched: preview errors are handed back
    // through the result alone.
    QSignalSpy failure(&model, &ExportModel::failureChanged);
    const PreviewResult result = previewNow(QStringLiteral("gone"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, v1::ERROR_CODE_NOT_FOUND);
    EXPECT_EQ(result.error().message, "no such version");
    EXPECT_FALSE(model.failure().has_value());
    EXPECT_EQ(failure.count(), 0);
    EXPECT_TRUE(model.headrooms().empty());
}

TEST_F(ExportModelPreviewTest, ABackendThatCannotWriteHdrRenditionsRendersTheStandardOne) {
    ExportModel& model = makeModel();
    v1::Error refusal =
        wireError(v1::ERROR_CODE_INVALID_ARGUMENT, "the HDR rendition cannot be written here");
    (*refusal.mutable_details())["argument"].set_string_value("hdr");
    // Held back, so that the answer to the second render can be scripted while the first is still
    // open.
    fake_.script(kRender, FakeBackend::Answer(FakeBackend::When::onRelease, true,
                                              refusal.SerializeAsString()));
    std::optional<PreviewResult> result;
    scope().start(awaitPreview(&model, QStringLiteral("v"), 300, &result));
    ASSERT_TRUE(runUntil([&] { return fake_.heldCalls(kRender).size() == 1; }));
    EXPECT_TRUE(decoded<v1::RenderRequest>(lastRequest(kRender)).picture().hdr());
    // Must come before the release: the model renders again as soon as it sees the refusal, and
    // would otherwise meet the old script.
    answerRender(displayP3Jpeg(), 0.0);
    // Releasing without bytes of its own sends what was scripted for the held call, here the
    // refusal.
    ASSERT_TRUE(fake_.release(fake_.heldCalls(kRender).front()));
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok()) << result->error().message;
    EXPECT_TRUE(result->value().has_value());
    EXPECT_EQ(sentCount(kRender), 2u);
    const auto again = decoded<v1::RenderRequest>(lastRequest(kRender));
    // The second request differs in its HDR flag and keeps the long edge of 300 that the caller
    // asked for.
    EXPECT_FALSE(again.picture().hdr());
    EXPECT_EQ(again.picture().long_edge(), 300u);
    EXPECT_EQ(model.headrooms().at(QStringLiteral("v")), 0.0);

    // Other refusals come back as they are, after one call.
    fake_.script(kRender, failNow(v1::ERROR_CODE_INVALID_ARGUMENT, "the long edge is 0"));
    // This refusal carries no detail about "hdr", so there is no second try and the count goes
    // from 2 to 3, not to 4.
    EXPECT_FALSE(previewNow(QStringLiteral("w"), 0).ok());
    EXPECT_EQ(sentCount(kRender), 3u);
}

TEST(ExportPhotoTest, PhotosAreEqualOnlyWhenEveryFieldIsExactlyEqual) {
    const FileNameSample sample{QStringLiteral("Dune"), QStringLiteral("IMG_1.CR3"),
                                QStringLiteral("2024-05-01T10:11:12"), QStringLiteral("R5")};
    const ExportPhoto photo(QStringLiteral("v1"), QStringLiteral("Dune"), 1.5, sample,
                            QRectF(10, 20, 300, 200));
    EXPECT_EQ(photo, ExportPhoto(photo));
    FileNameSample otherCamera = sample;
    otherCamera.camera = QStringLiteral("R6");
    // Each entry differs from `photo` in one respect: the id, the name, the number, the camera
    // inside the sample, a missing rectangle, or a rectangle moved by a hair.
    const std::vector<ExportPhoto> different{
        ExportPhoto(QStringLiteral("v2"), QStringLiteral("Dune"), 1.5, sample,
                    QRectF(10, 20, 300, 200)),
        ExportPhoto(QStringLiteral("v1"), QStringLiteral("Dunes"), 1.5, sample,
                    QRectF(10, 20, 300, 200)),
        ExportPhoto(QStringLiteral("v1"), QStringLiteral("Dune"), 1.25, sample,
                    QRectF(10, 20, 300, 200)),
        ExportPhoto(QStringLiteral("v1"), QStringLiteral("Dune"), 1.5, otherCamera,
                    QRectF(10, 20, 300, 200)),
        ExportPhoto(QStringLiteral("v1"), QStringLiteral("Dune"), 1.5, sample, std::nullopt),
        // Within QRectF's own tolerance, yet another rectangle.
        ExportPhoto(QStringLiteral("v1"), QStringLiteral("Dune"), 1.5, sample,
                    QRectF(10 + 1e-13, 20, 300, 200)),
    };
    // Proves that the last entry tests something. QRectF compares with a tolerance and calls these
    // two equal, though 1e-13 is well above the spacing of doubles near 10. A comparison that
    // relied on QRectF's operator would miss the difference.
    EXPECT_TRUE(QRectF(10 + 1e-13, 20, 300, 200) == QRectF(10, 20, 300, 200));
    for (const ExportPhoto& other : different) {
        EXPECT_FALSE(photo == other) << other.id.toStdString() << " " << other.name.toStdString();
    }
    const ExportPhoto unplaced(QStringLiteral("v1"), QStringLiteral("Dune"), 1.5, sample,
                               std::nullopt);
    // Two missing rectangles are equal, so an absent value does not make a photo differ from its
    // own copy.
    EXPECT_EQ(unplaced, ExportPhoto(unplaced));
}

}  // namespace
}  // namespace palomir::exporting::testing
