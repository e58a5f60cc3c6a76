/*
 * Checks the geometry of a picture frame: from a photo's aspect ratio and an optional frame,
 * FramedShape works out the aspect of the framed picture and the photo's place in it. That place
 * is given in fractions of the framed picture, so an unframed photo fills 0, 0, 1, 1. A table
 * covers the shapes and the aspects that cannot be framed, and two further tests cover equality
 * and NaN.
 */
#include "palomir/exporting/framed_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;

std::optional<v1::PictureFrame> frameOf(v1::FrameShape shape) {
    v1::PictureFrame frame;
    frame.set_shape(shape);
    return frame;
}

struct ShapeCase {
    double aspect;
    std::optional<v1::PictureFrame> frame;
    double framedAspect;
    QRectF photo;
};

// For a square photo a border adds 0.03 left, right and above and 0.11 below, giving 1.06 by 1.14,
// and the photo starts at 0.03/1.06 across. A zero or negative aspect is passed through and the
// frame ignored.
TEST(FramedShape, PlacesThePhotoInsideItsFrame) {
    const ShapeCase cases[] = {
        {1.5, std::nullopt, 1.5, {0, 0, 1, 1}},
        {1.5, frameOf(v1::FRAME_SHAPE_BAND), 1.321910, {0, 0, 1, 0.881273}},
        {1.5, frameOf(v1::FRAME_SHAPE_BORDER), 1.343178, {0.023351, 0.031364, 0.953298, 0.853633}},
        // Unspecified and unknown shapes draw as a band.
        {1.5, frameOf(v1::FRAME_SHAPE_UNSPECIFIED), 1.321910, {0, 0, 1, 0.881273}},
        {1.5, frameOf(static_cast<v1::FrameShape>(9)), 1.321910, {0, 0, 1, 0.881273}},
        // A square photo: c = 0.01, a band adds 0.11 below.
        {1.0, frameOf(v1::FRAME_SHAPE_BAND), 1.0 / 1.11, {0, 0, 1, 1.0 / 1.11}},
        {1.0,
         frameOf(v1::FRAME_SHAPE_BORDER),
         1.06 / 1.14,
         {0.03 / 1.06, 0.03 / 1.14, 1.0 / 1.06, 1.0 / 1.14}},
        // Tone and caption leave the geometry alone.
        {0.75, std::nullopt, 0.75, {0, 0, 1, 1}},
        {0.0, frameOf(v1::FRAME_SHAPE_BORDER), 0.0, {0, 0, 1, 1}},
        {-2.0, frameOf(v1::FRAME_SHAPE_BAND), -2.0, {0, 0, 1, 1}},
    };
    for (const ShapeCase& c : cases) {
        const FramedShape shape(c.aspect, c.frame);
        SCOPED_TRACE(::testing::Message()
                     << "aspect " << c.aspect << " shape " << (c.frame ? c.frame->shape() : -1));
        // The tolerance matches the table, whose longer values are rounded to six decimals.
        EXPECT_NEAR(shape.aspect, c.framedAspect, 1e-6);
        EXPECT_NEAR(shape.photo.x(), c.photo.x(), 1e-6);
        EXPECT_NEAR(shape.photo.y(), c.photo.y(), 1e-6);
        EXPECT_NEAR(shape.photo.width(), c.photo.width(), 1e-6);
        EXPECT_NEAR(shape.photo.height(), c.photo.height(), 1e-6);
    }
}

TEST(FramedShape, ToneAndCaptionDoNotMoveThePhoto) {
    std::optional<v1::PictureFrame> plain = frameOf(v1::FRAME_SHAPE_BORDER);
    std::optional<v1::PictureFrame> dressed = plain;
    dressed->set_tone(v1::FRAME_TONE_BLACK);
    dressed->set_info(v1::FRAME_INFO_NONE);
    EXPECT_EQ(FramedShape(1.5, plain), FramedShape(1.5, dressed));
    EXPECT_FALSE(FramedShape(1.5, plain) == FramedShape(1.5, std::nullopt));
}

// NaN fails every ordered comparison, so a test for aspects of zero or less would not catch it.
TEST(FramedShape, ANotANumberAspectFillsThePicture) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FramedShape shape(nan, frameOf(v1::FRAME_SHAPE_BORDER));
    EXPECT_TRUE(std::isnan(shape.aspect));
    EXPECT_EQ(shape.photo, QRectF(0, 0, 1, 1));
}

}  // namespace
}  // namespace palomir::exporting
