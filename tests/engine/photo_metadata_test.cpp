#include "palomir/engine/photo_metadata.hpp"

#include <gtest/gtest.h>

#include "operator_rig.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

TEST(MetadataOf, CarriesTheCameraCaptureAndIsoOfEitherKindOfSource) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    palomir::testing::OperatorRig rig;
    const Source raw = palomir::testing::raw_fixture(rig.device(), "nikon_d1.nef");
    const io::PictureMetadata from_raw = metadata_of(raw);
    const io::RawImage& image = raw_source_of(raw)->image;
    EXPECT_EQ(from_raw.camera, image.camera);
    EXPECT_EQ(from_raw.capture, image.capture);
    EXPECT_EQ(from_raw.iso, 200U);
    EXPECT_FALSE(from_raw.camera.make.empty());
    EXPECT_TRUE(from_raw.software.empty());

    const Source picture = palomir::testing::sized_picture(40, 30, io::Orientation::upright, 35.0);
    const io::PictureMetadata from_picture = metadata_of(picture);
    EXPECT_EQ(from_picture.capture.focal_length, 35.0);
    EXPECT_TRUE(from_picture.camera.make.empty());
    EXPECT_EQ(from_picture.iso, 0U);
}

}  // namespace
}  // namespace palomir::engine
