// A JPEG file's picture and its HDR rendition rendered in one pass of a
// graph that holds both: against the picture and the rendition rendered one
// after the other and written whole.

#include "palomir/engine/hdr_jpeg.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "band_rig.hpp"
#include "palomir/engine/hdr_rendition.hpp"
#include "palomir/engine/render_in_bands.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, so the tests also check the status of each write.
std::vector<char> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A picture and its rendition of `width` x `height`: smooth ramps within
// white in the picture, and a rendition that goes up to `peak` times white
// in its lower right, four floats a pixel.
struct Scene {
    std::vector<float> picture;
    std::vector<float> rendition;
};

// Positions are taken at pixel centres, so both ramps stay strictly between 0 and 1. The light is
// peak^(across · down): with a peak of 8 it is about 1.68 at the centre and about 7.93 in the last
// pixel, just under the peak itself. The first channel of the rendition is therefore above 1
// everywhere, while the picture never reaches 1.
Scene scene(std::uint32_t width, std::uint32_t height, double peak) {
    Scene made;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double across = (x + 0.5) / width;
            const double down = (y + 0.5) / height;
            const double light = std::pow(peak, across * down);
            const float values[] = {static_cast<float>(across), static_cast<float>(down),
                                    static_cast<float>(0.5 * (across + down)), 1.0f};
            made.picture.insert(made.picture.end(), std::begin(values), std::end(values));
            const float linear[] = {static_cast<float>(light), static_cast<float>(0.8 * light),
                                    static_cast<float>(0.6 * light), 1.0f};
            made.rendition.insert(made.rendition.end(), std::begin(linear), std::end(linear));
        }
    }
    return made;
}

class HdrJpegRender : public ::testing::Test {
  protected:
    // Neither side is a multiple of the tile or of the 32-row blocks used below: 300 = 4 · 64 + 44
    // and 201 = 6 · 32 + 9. Partial tiles and a short last block are thus part of every run.
    static constexpr std::uint32_t k_width = 300;
    static constexpr std::uint32_t k_height = 201;
    static constexpr std::uint32_t k_tile = 64;

    void SetUp() override {
        Scene made = scene(k_width, k_height, 8.0);
        picture_ = bands_.plan_of(std::move(made.picture), k_width);
        rendition_ = bands_.plan_of(std::move(made.rendition), k_width);
    }

    // The file of the picture and its rendition rendered one after the other
    // and written whole.
    std::vector<char> whole_file(const fs::path& path) {
        // These checks are EXPECT and not ASSERT because a fatal assertion returns without a value
        // and cannot be used in a function that returns one.
        Result<io::OutputPicture> picture = detail::render_picture(
            bands_.executor, picture_, {.tile_size = k_tile}, 8, {}, {}, detail::CellsBehind::kept);
        EXPECT_TRUE(picture.ok());
        Result<io::HdrRendition> rendition =
            detail::render_hdr_rendition(bands_.executor, rendition_, {.tile_size = k_tile},
                                         pipeline::OutputPrimaries::display_p3, {}, {});
        EXPECT_TRUE(rendition.ok());
        // Without headroom the reference would have no gain map, and the comparison would no
        // longer cover the map.
        EXPECT_GT(rendition->headroom, 0.0);
        // Attaching the rendition is what makes the writer add a gain map; the test of a picture
        // without headroom leaves it out.
        picture->hdr = std::move(rendition).value();
        EXPECT_TRUE(io::write_picture(path, picture.value(), io::PictureFormat::jpeg,
                                      io::PictureColor::display_p3, {}, true, 0.9f)
                        .ok());
        return file_bytes(path);
    }

    // Passes the same empty metadata and the same flag as the whole file gets. The tests compare
    // bytes, so a difference in either could show up as a mismatch.
    std::vector<char> streamed_file(const fs::path& path, const detail::HdrJpeg& rendered) {
        EXPECT_TRUE(io::write_jpeg_stream(path, rendered.jpeg, {}, true).ok());
        return file_bytes(path);
    }

    palomir::testing::BandRig bands_;
    RenderPlan picture_;
    RenderPlan rendition_;
    palomir::testing::TempDir folder_;
};

TEST_F(HdrJpegRender, OnePassWritesTheFileOfThePictureAndItsRenditionRenderedApart) {
    const Result<detail::PairedPlan> paired = detail::paired_plan(picture_, rendition_, 32);
    ASSERT_TRUE(paired.ok()) << describe_error(paired.error());
    // The sink is 402 rows high, the 201 of the picture and the 201 of the rendition, so a single
    // pass over it yields both.
    EXPECT_EQ(paired->graph.descriptor(paired->sink).size.height, 2 * k_height);
    std::vector<double> fractions;
    const Result<detail::HdrJpeg> rendered = detail::render_hdr_jpeg(
        bands_.executor, paired.value(), {.tile_size = k_tile}, io::PictureColor::display_p3, 0.9f,
        pipeline::OutputPrimaries::display_p3, {},
        [&](double fraction) { fractions.push_back(fraction); });
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    // Blocks of 32 rows: seven, the last of the 9 rows left.
    ASSERT_EQ(fractions.size(), 7U);
    // Progress is the rows done over the picture's height, not over the doubled height of the
    // sink: 32 / 201 after the first block and 201 / 201 after the last.
    EXPECT_EQ(fractions.front(), 32.0 / k_height);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_FALSE(rendered->jpeg.gain_map.empty());
    EXPECT_EQ(rendered->luminance, rendition_luminance(pipeline::OutputPrimaries::display_p3));
    // The two files must match byte for byte, gain map included. Comparing inside EXPECT_TRUE
    // keeps a mismatch from printing the contents of both files.
    EXPECT_TRUE(streamed_file(folder_ / "streamed.jpg", rendered.value()) ==
                whole_file(folder_ / "whole.jpg"));
}

TEST_F(HdrJpegRender, OneImageInBothPlacesIsCopiedOnceAndAPictureWithoutHeadroomHasNoMap) {
    // The picture as its own rendition: within white, no gain map.
    const Result<detail::PairedPlan> paired = detail::paired_plan(picture_, picture_, 32);
    ASSERT_TRUE(paired.ok()) << describe_error(paired.error());
    // Both places hold the same image, so the graph must contain it once; a second copy would make
    // the size 3.
    EXPECT_EQ(paired->graph.size(), 2U) << "the image and the paired rows";
    const Result<detail::HdrJpeg> rendered = detail::render_hdr_jpeg(
        bands_.executor, paired.value(), {.tile_size = k_tile}, io::PictureColor::display_p3, 0.9f,
        pipeline::OutputPrimaries::display_p3, {}, {});
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    // The brightest value is 299.5 / 300, just below white. Its logarithm would be slightly
    // negative, and the headroom is expected to be exactly 0 instead.
    EXPECT_EQ(rendered->headroom, 0.0);
    EXPECT_TRUE(rendered->jpeg.gain_map.empty());

    // The reference is written with no rendition attached, so equal bytes show that the streamed
    // file is a plain JPEG with no trace of an empty map.
    Result<io::OutputPicture> picture = detail::render_picture(
        bands_.executor, picture_, {.tile_size = k_tile}, 8, {}, {}, detail::CellsBehind::kept);
    ASSERT_TRUE(picture.ok());
    const fs::path whole = folder_ / "whole.jpg";
    ASSERT_TRUE(io::write_picture(whole, picture.value(), io::PictureFormat::jpeg,
                                  io::PictureColor::display_p3, {}, true, 0.9f)
                    .ok());
    EXPECT_TRUE(streamed_file(folder_ / "streamed.jpg", rendered.value()) == file_bytes(whole));
}

TEST_F(HdrJpegRender, AnInterruptedRenderGoesOnWhereItStopped) {
    const Result<detail::PairedPlan> paired = detail::paired_plan(picture_, rendition_, 32);
    ASSERT_TRUE(paired.ok()) << describe_error(paired.error());
    // Stopped after its second block, as a more urgent render stops it.
    detail::HdrJpegResume resume;
    CancellationToken stopped;
    std::vector<double> fractions;
    const Result<detail::HdrJpeg> interrupted = detail::render_hdr_jpeg(
        bands_.executor, paired.value(), {.tile_size = k_tile}, io::PictureColor::display_p3, 0.9f,
        pipeline::OutputPrimaries::display_p3, stopped,
        [&](double fraction) {
            fractions.push_back(fraction);
            // The stop is requested from within the progress call, so it comes at a known point:
            // two blocks are complete and the third is not yet reported.
            if (fractions.size() == 2) stopped.request_stop();
        },
        &resume);
    ASSERT_FALSE(interrupted.ok());
    EXPECT_EQ(interrupted.error().code(), ErrorCode::cancelled);
    // Two blocks of 32 rows. The count covers only finished blocks, which is where the next run
    // picks up.
    EXPECT_EQ(resume.rows_done, 64U);

    // The next run renders only the blocks left, into the same streams.
    const Result<detail::HdrJpeg> resumed = detail::render_hdr_jpeg(
        bands_.executor, paired.value(), {.tile_size = k_tile}, io::PictureColor::display_p3, 0.9f,
        pipeline::OutputPrimaries::display_p3, {},
        [&](double fraction) { fractions.push_back(fraction); }, &resume);
    ASSERT_TRUE(resumed.ok()) << describe_error(resumed.error());
    ASSERT_EQ(fractions.size(), 7U);
    // The first report of the second run is for the third block, 3 · 32 = 96 rows, which shows
    // that progress counts the rows of the earlier run.
    EXPECT_EQ(fractions[2], 96.0 / k_height);
    // Success hands the streams over to the result and leaves the resume state as it was before
    // the first run, so no finished rows are carried into another render.
    EXPECT_EQ(resume.rows_done, 0U);
    EXPECT_EQ(resume.jpeg, nullptr);
    EXPECT_TRUE(streamed_file(folder_ / "streamed.jpg", resumed.value()) ==
                whole_file(folder_ / "whole.jpg"));
}

}  // namespace
}  // namespace palomir::engine
