// Aiming the photos' flights: arrival flights from the library into the
// tray's slots, return flights back or fading upwards, and their stagger.

#include "palomir/exporting/photo_flight.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <map>
#include <set>
#include <vector>

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;

ExportPhoto photo(const QString& id, double aspect, std::optional<QRectF> origin) {
    return ExportPhoto(id, id, aspect, FileNameSample{}, origin);
}

QImage picture() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 200));
    return image;
}

void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

class PhotoFlightTest : public ::testing::Test {
  protected:
    FlightGround ground() const {
        return FlightGround{photos, count, frame, images, trayFrame, reduceMotion};
    }

    // Five photos of 1.5 in a tray 1000 × 200 at (10, 64): tiles of 177 × 118
    // at y 41, the row led by 2.
    std::vector<ExportPhoto> photos{
        photo("a", 1.5, QRectF(100, 300, 90, 60)), photo("b", 1.5, std::nullopt),
        photo("c", 1.5, QRectF(300, 300, 90, 60)), photo("d", 1.5, QRectF(400, 300, 90, 60)),
        photo("e", 1.5, QRectF(500, 300, 90, 60))};
    std::int64_t count = 5;
    std::optional<v1::PictureFrame> frame;
    std::map<QString, QImage> images{
        {"a", picture()}, {"b", picture()}, {"c", picture()}, {"e", picture()}};
    QRectF trayFrame{10, 64, 1000, 200};
    bool reduceMotion = false;
};

TEST_F(PhotoFlightTest, ArrivalsFlyFromTheLibraryIntoTheirSlots) {
    const std::vector<Flight> flights = arrivalFlights(ground(), QPointF(20, 30));
    // b has no place in the library, d no thumbnail.
    ASSERT_EQ(flights.size(), 3u);
    EXPECT_EQ(flights[0].id, "a");
    EXPECT_EQ(flights[1].id, "c");
    EXPECT_EQ(flights[2].id, "e");
    EXPECT_EQ(flights[1].index, 2);
    EXPECT_EQ(flights[2].index, 4);
    // From the window place into the page's space.
    expectRect(flights[0].from, QRectF(80, 270, 90, 60));
    // Into the slot, moved by the leading and the tray's corner.
    expectRect(flights[0].to, QRectF(24 + 2 + 10, 41 + 64, 177, 118));
    expectRect(flights[1].to, QRectF(410 + 2 + 10, 41 + 64, 177, 118));
    for (const Flight& flight : flights) {
        EXPECT_FALSE(flight.fades);
        EXPECT_FALSE(flight.isThere);
    }
}

TEST_F(PhotoFlightTest, AFrameAimsAtThePictureInsideTheFramedPlace) {
    frame.emplace().set_shape(v1::FRAME_SHAPE_BORDER);
    const TrayLayout layout = pageTrayLayout(ground());
    const FramedShape shape(1.5, frame);
    const std::vector<Flight> flights = arrivalFlights(ground(), QPointF());
    ASSERT_FALSE(flights.empty());
    const QRectF& place = layout.places[0];
    expectRect(flights[0].to,
               QRectF(place.x() + place.width() * shape.photo.x(),
                      place.y() + place.height() * shape.photo.y(),
                      place.width() * shape.photo.width(), place.height() * shape.photo.height())
                   .translated(layout.leading + 10, 64));
    EXPECT_LT(flights[0].to.width(), place.width());
}

TEST_F(PhotoFlightTest, NoArrivalsUnderReduceMotionOrWithoutATrayWidth) {
    reduceMotion = true;
    EXPECT_TRUE(arrivalFlights(ground(), QPointF()).empty());
    reduceMotion = false;
    trayFrame = QRectF(10, 64, 0, 200);
    EXPECT_TRUE(arrivalFlights(ground(), QPointF()).empty());
}

TEST_F(PhotoFlightTest, OnlyTheFirst24PhotosFly) {
    photos.clear();
    images.clear();
    for (int i = 0; i < 30; ++i) {
        const QString id = QString::number(i);
        photos.push_back(photo(id, 1.0, QRectF(i, 0, 10, 10)));
        images[id] = picture();
    }
    count = 30;
    std::set<QString> landed;
    for (const ExportPhoto& p : photos) landed.insert(p.id);
    EXPECT_EQ(arrivalFlights(ground(), QPointF()).size(), 24u);
    // Those whose slot lies beyond the tray's width stay out of the returns.
    const std::vector<Flight> returns = returnFlights(ground(), landed, 0, false, QPointF());
    ASSERT_FALSE(returns.empty());
    EXPECT_LE(returns.size(), 24u);
    for (const Flight& flight : returns) EXPECT_LT(flight.from.left(), trayFrame.right());
}

TEST_F(PhotoFlightTest, ReturnsFlyBackOrRiseAndFade) {
    const std::set<QString> landed{"a", "b", "c", "e"};
    // The page now sits at (20, 30) in the window: a return lands on the
    // library place wherever the page is.
    const std::vector<Flight> flights = returnFlights(ground(), landed, 0, false, QPointF(20, 30));
    ASSERT_EQ(flights.size(), 4u);
    EXPECT_EQ(flights[0].id, "a");
    expectRect(flights[0].from, QRectF(36, 105, 177, 118));
    EXPECT_FALSE(flights[0].fades);
    expectRect(flights[0].to, QRectF(80, 270, 90, 60));
    // Without a library place: a fifth smaller, 48 higher, fading.
    EXPECT_EQ(flights[1].id, "b");
    EXPECT_TRUE(flights[1].fades);
    const QRectF slot = flights[1].from;
    expectRect(flights[1].to, QRectF(slot.x() + 17.7, slot.y() + 11.8 - 48, 177 * 0.8, 118 * 0.8));

    for (const Flight& flight : returnFlights(ground(), landed, 0, true, QPointF()))
        EXPECT_TRUE(flight.fades);
}

TEST_F(PhotoFlightTest, ReturnsLeaveOutPhotosNotLandedOrScrolledAway) {
    // Scrolled by 420: a's slot ends at 36 + 177 − 420 < 10.
    const std::vector<Flight> flights =
        returnFlights(ground(), {"a", "c", "e"}, 420, false, QPointF());
    ASSERT_EQ(flights.size(), 2u);
    EXPECT_EQ(flights[0].id, "c");
    EXPECT_NEAR(flights[0].from.x(), 410 + 2 + 10 - 420, 1e-9);
    EXPECT_EQ(flights[1].id, "e");
    reduceMotion = true;
    EXPECT_TRUE(returnFlights(ground(), {"a", "c", "e"}, 0, false, QPointF()).empty());
}

TEST(PhotoFlightDelays, ArrivalsOneByOneReturnsTwoByTwo) {
    using std::chrono::milliseconds;
    EXPECT_EQ(arrivalDelay(0), milliseconds(0));
    EXPECT_EQ(arrivalDelay(10), milliseconds(300));
    EXPECT_EQ(arrivalDelay(23), milliseconds(690));
    EXPECT_EQ(returnDelay(0), milliseconds(0));
    EXPECT_EQ(returnDelay(1), milliseconds(0));
    EXPECT_EQ(returnDelay(2), milliseconds(30));
    EXPECT_EQ(returnDelay(3), milliseconds(30));
    EXPECT_EQ(returnDelay(22), milliseconds(330));
    EXPECT_EQ(returnDelay(23), milliseconds(330));
}

}  // namespace
}  // namespace palomir::exporting
