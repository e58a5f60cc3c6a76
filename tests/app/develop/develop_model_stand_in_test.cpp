// The library's picture that stands in for the open photo's first frame: at
// hand while the session still opens and the first frame renders, gone with
// the frame, and never shown for a photo no longer open.

#include "develop_model_fixture.hpp"
#include "palomir/client/service_clients.hpp"

namespace palomir::develop::testing {
namespace {

inline constexpr const char* kGetThumbnail = "palomir.v1.CatalogService/GetThumbnail";

// The picture as the library's store would answer it: asked of the backend,
// here a picture of the answer's size.
client::Task<std::optional<QImage>> thumbnailOf(std::shared_ptr<client::PalomirHost> host,
                                                QString id, std::int64_t longEdge) {
    // The host and the id are taken by value, so they live in the coroutine's frame and outlast
    // the wait for the answer.
    v1::GetThumbnailRequest request;
    request.set_version_id(id.toStdString());
    request.set_long_edge(static_cast<std::uint32_t>(longEdge));
    client::Result<v1::GetThumbnailResponse> answer =
        co_await client::CatalogServiceClient(host).getThumbnail(request);
    if (!answer.ok()) co_return std::nullopt;
    QImage picture(static_cast<int>(answer.value().width()),
                   static_cast<int>(answer.value().height()), QImage::Format_RGB32);
    // A QImage made from a size alone has undefined pixels until it is filled.
    picture.fill(Qt::darkGreen);
    co_return picture;
}

// The size fits the session of the first test at this scale: 4128 × 0.25 = 1032 and 2176 × 0.25 =
// 544.
v1::Frame mainFrame(const std::string& sessionID) {
    v1::Frame frame;
    frame.set_session_id(sessionID);
    frame.set_scale(0.25);
    frame.mutable_output_size()->set_width(1032);
    frame.mutable_output_size()->set_height(544);
    frame.mutable_region()->set_width(1032);
    frame.mutable_region()->set_height(544);
    return frame;
}

class StandInTest : public DevelopModelTest {
  protected:
    // The source and the layout are set before any photo is opened, so the first opening can
    // already ask for a picture.
    DevelopModel& makeShowingModel() {
        DevelopModel& model = makeModel();
        model.setStandInSource([host = host_](QString id, std::int64_t longEdge) {
            return thumbnailOf(host, std::move(id), longEdge);
        });
        model.layOut(QRectF(0, 0, 1200, 800), QRectF(0, 0, 1000, 700), 2);
        return model;
    }

    // Answers the oldest GetThumbnail still waiting.
    void answerThumbnail(int width, int height) {
        // Waits for a call to be held before taking index 0. With two photos opened in turn, that
        // is the picture of the first.
        ASSERT_TRUE(runUntil([&] { return !fake_.heldCalls(kGetThumbnail).empty(); }));
        v1::GetThumbnailResponse response;
        response.set_width(static_cast<std::uint32_t>(width));
        response.set_height(static_cast<std::uint32_t>(height));
        ASSERT_TRUE(
            fake_.release(fake_.heldCalls(kGetThumbnail)[0], false, response.SerializeAsString()));
        settle();
    }
};

TEST_F(StandInTest, TheLibraryPictureShowsWhileTheSessionOpensAndTheFrameReplacesIt) {
    fake_.script(kGetThumbnail, held());
    DevelopModel& model = makeShowingModel();
    model.open("v1");
    answerThumbnail(1024, 540);
    ASSERT_TRUE(model.standIn().has_value()) << "shown before the session has even answered";
    EXPECT_EQ(model.standIn()->size(), QSize(1024, 540));
    // The request keeps to 512 although the area laid out is 1000 × 700 with a factor of 2.
    EXPECT_EQ(requests<v1::GetThumbnailRequest>(kGetThumbnail)[0].long_edge(), 512u)
        << "the level the library's cells hold, not a new one for the free area";

    answerOpen(0, session("s1", 1, 4128, 2176));
    EXPECT_TRUE(model.standIn().has_value()) << "still rendering: the picture stays";
    deliver(mainFrame("s1"));
    ASSERT_TRUE(model.renderViewport().frame().has_value());
    EXPECT_FALSE(model.standIn().has_value()) << "the frame takes its place";
}

TEST_F(StandInTest, APictureArrivingLateOrForAPhotoLeftIsNotShown) {
    fake_.script(kGetThumbnail, held());
    DevelopModel& model = makeShowingModel();
    model.open("a");
    model.open("b");
    // Both pictures are still held, so the oldest, that of "a", is answered while "b" is open.
    answerThumbnail(300, 200);
    EXPECT_FALSE(model.standIn().has_value()) << "the picture of the photo left";
    answerOpen(1, session("sb", 1, 3000, 2000));
    deliver(mainFrame("sb"));
    // Now the picture of "b" itself arrives, after its first frame. It belongs to the open photo
    // but comes too late to stand in.
    answerThumbnail(300, 200);
    EXPECT_FALSE(model.standIn().has_value()) << "the frame came first";
}

TEST_F(StandInTest, AnotherPhotoStartsWithoutTheLastOnesPictureAndNoPictureShowsNothing) {
    // The error is answered before the call returns, so settle() is enough and no held call has to
    // be released.
    fake_.script(kGetThumbnail, FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                                                    wireError(v1::ERROR_CODE_NOT_FOUND)));
    DevelopModel& model = makeShowingModel();
    model.open("a");
    settle();
    EXPECT_FALSE(model.standIn().has_value()) << "no picture to be had";

    fake_.script(kGetThumbnail, held());
    model.open("b");
    answerThumbnail(300, 200);
    ASSERT_TRUE(model.standIn().has_value());
    model.open("c");
    EXPECT_FALSE(model.standIn().has_value()) << "b's picture goes when c opens";
}

}  // namespace
}  // namespace palomir::develop::testing
