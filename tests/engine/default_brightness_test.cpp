// The default rendering of a camera file is as bright as the peer RAW
// developers render it by default: its median luminance lies between
// rawtherapee-cli's and darktable-cli's (5.9 and 4.2, default settings, 16-bit
// sRGB TIFF files measured as below). The Blackmagic DNG and the Coolscan NEF
// are not here: darktable cannot decode the first and neither peer the second.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "palomir/engine/export_render.hpp"
#include "raw_fixtures.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

double srgb_light(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// log2 of the median of the pixels' luminance (the Rec. 709 weights of
// linear sRGB, white 1) of a 16-bit sRGB picture.
double median_luminance_stops(const io::OutputPicture& picture) {
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    const auto sample = [&](std::size_t i) {
        return srgb_light((picture.samples[2 * i] | (picture.samples[2 * i + 1] << 8)) / 65535.0);
    };
    std::vector<double> luminance(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        luminance[p] =
            0.2126 * sample(3 * p) + 0.7152 * sample(3 * p + 1) + 0.0722 * sample(3 * p + 2);
    }
    std::nth_element(luminance.begin(), luminance.begin() + pixels / 2, luminance.end());
    return std::log2(luminance[pixels / 2]);
}

struct PeerBrightness {
    const char* file;
    double rawtherapee;  // the peers' median luminance in stops
    double darktable;
};

class DefaultBrightness : public ::testing::TestWithParam<PeerBrightness> {};

TEST_P(DefaultBrightness, LiesBetweenThePeers) {
    const PeerBrightness& peer = GetParam();
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(peer.file);
    const fs::path photo = palomir::testing::raw_fixture_path(peer.file);
    palomir::testing::EngineRig rig = palomir::testing::make_engine();
    ASSERT_NE(rig.engine, nullptr);
    Result<document::EditDocument> document = rig.engine->initial_document(photo);
    ASSERT_TRUE(document.ok()) << describe_error(document.error());
    PictureOutput output;
    output.output_color = pipeline::output_color_of(io::PictureColor::srgb);
    output.bits_per_channel = 16;
    const Result<ExportedPicture> exported =
        rig.engine->render_export(photo, document.value(), {}, 1.0, output, {});
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    const double median = median_luminance_stops(exported->picture);
    EXPECT_GE(median, std::min(peer.rawtherapee, peer.darktable));
    EXPECT_LE(median, std::max(peer.rawtherapee, peer.darktable));
}

// The 6D's light lies mostly four stops and more under middle grey, where a
// tone curve steeper than its contrast took it a stop and a half darker still.
INSTANTIATE_TEST_SUITE_P(CameraFiles, DefaultBrightness,
                         ::testing::Values(PeerBrightness{"nikon_d1.nef", -3.484, -2.767},
                                           PeerBrightness{"canon_eos_d30.crw", -5.169, -3.167},
                                           PeerBrightness{"canon_eos_6d_linearraw_lossy.dng",
                                                          -6.862, -5.730}),
                         [](const ::testing::TestParamInfo<PeerBrightness>& info) {
                             std::string name = info.param.file;
                             for (char& c : name) {
                                 if (c == '.' || c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace palomir::engine
