/*
 * Renders photos to finished pictures through the engine and checks their sizes, bytes, progress
 * and refusals. A test describes the picture in a PictureOutput, renders it at a scale or to a
 * long edge, and compares the result with a computed layout, another render or a file read back.
 * Many byte checks set two routes to one picture side by side, such as a whole render and a JPEG
 * encoded on the way, so they need no stored images; the photo, document, scale, colour and bits
 * have to agree between the routes. Tests that need RAW fixture files skip without them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine_fixture.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/export_render.hpp"
#include "palomir/engine/hdr_rendition.hpp"
#include "palomir/engine/render_in_bands.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/engine/wait_for.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/picture_frame.hpp"
#include "palomir/pipeline/segment_memory.hpp"
#include "palomir/pipeline/tile_plan.hpp"
#include "plan_fixture.hpp"
#include "raw_fixtures.hpp"
#include "signal.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

// Everything not set here stays at PictureOutput's defaults; the tests add a frame, a watermark, a
// rendition, a JPEG quality or a progress handler on top.
PictureOutput output_in(io::PictureColor color, std::uint8_t bits) {
    PictureOutput output;
    output.output_color = pipeline::output_color_of(color);
    output.bits_per_channel = bits;
    return output;
}

// Pure red at full opacity in the top-left corner with no inset, so that a test can find the mark
// by the rise of the red samples alone. The size is a share of the shorter side, at most 0.5.
Watermark text_watermark() {
    return Watermark{.content = std::string("Palomir"),
                     .style = {.font = "", .srgb = {1.0, 0.0, 0.0}},
                     .placement = {.anchor = operators::WatermarkAnchor::top_left,
                                   .size = 0.2,
                                   .inset = 0.0,
                                   .opacity = 1.0}};
}

// A file that cannot be opened gives an empty vector and no error, so two failed reads would
// compare equal. Callers therefore check first that the writing succeeded.
std::vector<std::byte> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Gives each test an engine of its own and a 600 by 400 ramp photo in a temporary folder, with the
// photo's initial document to edit. Tests that need another tile size make a second engine beside
// rig_.
class RenderExport : public ::testing::Test {
  protected:
    // The photo must be on disk before the engine is asked for its initial document. A failed
    // ASSERT in SetUp keeps GoogleTest from running the test body, so tests use engine() and
    // document_ without checking them.
    void SetUp() override {
        rig_ = palomir::testing::make_engine();
        ASSERT_NE(rig_.engine, nullptr);
        palomir::testing::write_ramp_png(photo_, 600, 400);
        Result<document::EditDocument> made = rig_.engine->initial_document(photo_);
        ASSERT_TRUE(made.ok());
        document_.emplace(std::move(made).value());
    }

    Engine& engine() { return *rig_.engine; }

    // Blocks until the asynchronous render has answered, which is why the lambdas may capture the
    // arguments by reference.
    Result<ExportedPicture> picture_at(std::uint32_t long_edge, const PictureOutput& output) {
        return detail::wait_for<ExportedPicture>([&](ExportHandler handler) {
            engine().render_picture_async(photo_, *document_, {}, long_edge, output,
                                          std::move(handler), {});
        });
    }

    // The answer when it comes before the call returns, on the calling thread.
    std::optional<Result<ExportedPicture>> answer_at_once(double scale,
                                                          const PictureOutput& output) {
        // Stays empty if no answer has come by the return. The handler writes to this local by
        // reference, so the helper is for requests that are refused at once, not for ones that go
        // on to render.
        std::optional<Result<ExportedPicture>> answer;
        engine().render_export_async(
            photo_, *document_, {}, scale, output,
            [&](Result<ExportedPicture> exported) { answer = std::move(exported); }, {});
        return answer;
    }

    // The order matters: photo_ is built from folder_, and since members are destroyed in reverse,
    // the engine goes before the folder that holds its photo.
    palomir::testing::TempDir folder_;
    fs::path photo_ = folder_ / "ramp.png";
    palomir::testing::EngineRig rig_;
    std::optional<document::EditDocument> document_;
};

// One request that must fail, with the argument the error has to name and its exact reason.
struct Refusal {
    double scale;
    PictureOutput output;
    const char* argument;
    const char* reason;
};

TEST_F(RenderExport, RefusesWhatCannotBeWrittenBeforeItQueuesAnything) {
    const PictureOutput srgb8 = output_in(io::PictureColor::srgb, 8);
    PictureOutput twelve_bits = srgb8;
    twelve_bits.bits_per_channel = 12;
    // The two HDR cases each break one half of the rule: this one has a transfer function but 16
    // bits, the next has 8 bits but a linear colour.
    PictureOutput hdr16 = output_in(io::PictureColor::srgb, 16);
    hdr16.hdr = true;
    PictureOutput hdr_linear = output_in(io::PictureColor::linear_display_p3, 8);
    hdr_linear.hdr = true;
    PictureOutput linear_adobe = srgb8;
    linear_adobe.output_color = {pipeline::OutputPrimaries::adobe_rgb,
                                 pipeline::TransferFunction::linear};
    linear_adobe.frame = io::PictureFrame{};
    PictureOutput bad_watermark = srgb8;
    bad_watermark.watermark = text_watermark();
    bad_watermark.watermark->placement.size = 0.7;
    // The scales lie on both sides of (0, 1], where 0 itself is outside. NaN has its own row
    // because every ordered comparison with it is false, so a check written as scale <= 0 or scale
    // > 1 would let it through.
    const Refusal refusals[] = {
        {0.0, srgb8, "scale", "the scale 0 is not in (0, 1]"},
        {1.5, srgb8, "scale", "the scale 1.5 is not in (0, 1]"},
        {std::numeric_limits<double>::quiet_NaN(), srgb8, "scale",
         "the scale nan is not in (0, 1]"},
        {1.0, twelve_bits, "bits_per_channel", "12 bits a channel are not written"},
        {1.0, hdr16, "hdr",
         "an HDR rendition accompanies an 8-bit picture with a transfer function"},
        {1.0, hdr_linear, "hdr",
         "an HDR rendition accompanies an 8-bit picture with a transfer function"},
        {1.0, linear_adobe, "output_color", "pictures are not written in that colour"},
        {1.0, bad_watermark, "size", "0.7 is not in (0, 0.5] of the shorter side"},
    };
    for (const Refusal& refusal : refusals) {
        const std::optional<Result<ExportedPicture>> answer =
            answer_at_once(refusal.scale, refusal.output);
        // An empty answer would mean that the request was not settled within the call. Only when
        // there is an answer, and it is a failure, may the error be read.
        ASSERT_TRUE(answer.has_value()) << refusal.reason;
        ASSERT_FALSE(answer->ok()) << refusal.reason;
        EXPECT_EQ(answer->error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(palomir::testing::text_detail(answer->error(), "argument"), refusal.argument);
        EXPECT_EQ(palomir::testing::text_detail(answer->error(), "reason"), refusal.reason);
    }

    // A long edge in pixels has a limit of its own: 0 is refused within the call as well, under
    // the name long_edge instead of scale.
    std::optional<Result<ExportedPicture>> no_edge;
    engine().render_picture_async(
        photo_, *document_, {}, 0, srgb8,
        [&](Result<ExportedPicture> exported) { no_edge = std::move(exported); }, {});
    ASSERT_TRUE(no_edge.has_value());
    ASSERT_FALSE(no_edge->ok());
    EXPECT_EQ(palomir::testing::text_detail(no_edge->error(), "argument"), "long_edge");
    EXPECT_EQ(palomir::testing::text_detail(no_edge->error(), "reason"),
              "a picture is at least one pixel across");
}

// Follows a framed and marked picture through three checks: its size against the frame layout, its
// samples against the file read back, and its watermark against the same render without one.
TEST_F(RenderExport, EightAndSixteenBitExportsWithFrameAndWatermarkAreWrittenAndReadBack) {
    struct Written {
        std::uint8_t bits;
        io::PictureFormat format;
        io::PictureColor color;
        const char* name;
    };
    const Written cases[] = {
        {8, io::PictureFormat::jpeg, io::PictureColor::srgb, "framed.jpg"},
        {16, io::PictureFormat::tiff, io::PictureColor::display_p3, "framed.tif"},
        {16, io::PictureFormat::png, io::PictureColor::linear_rec2020, "framed.png"},
    };
    for (const Written& one : cases) {
        PictureOutput output = output_in(one.color, one.bits);
        output.frame = io::PictureFrame{.shape = io::FrameShape::border,
                                        .tone = io::FrameTone::white,
                                        .info = io::FrameInfo::capture_data};
        output.watermark = text_watermark();
        const Result<ExportedPicture> exported =
            engine().render_export(photo_, *document_, {}, 0.5, output, {});
        ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
        const io::OutputPicture& picture = exported->picture;

        // The frame was laid out around the full-size photo and scaled with it.
        const io::FrameLayout layout = io::frame_layout(600, 400, *output.frame, std::nullopt);
        // Photo and margins are halved as one size. Halving and rounding them one by one could end
        // a pixel off.
        const pipeline::ImageSize framed = scaled_size({layout.width, layout.height}, 0.5);
        EXPECT_EQ(picture.width, framed.width);
        EXPECT_EQ(picture.height, framed.height);
        EXPECT_EQ(picture.bits, one.bits);
        // Three channels of one or two bytes each, so a 16-bit picture takes 6 bytes a pixel. This
        // is asserted because sample() below indexes without a check.
        ASSERT_EQ(picture.samples.size(),
                  std::size_t{picture.width} * picture.height * 3 * one.bits / 8);

        const fs::path written = folder_ / one.name;
        const Status wrote = io::write_picture(written, picture, one.format, one.color,
                                               exported->metadata, true, 0.95f);
        ASSERT_TRUE(wrote.ok()) << describe_error(wrote.error());
        const Result<io::RgbSamples> read = io::read_rgb_samples(read_file(written));
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        // The sizes are asserted because the loop below walks the file's values and looks up the
        // picture's sample of the same index.
        ASSERT_EQ(read->width, picture.width);
        ASSERT_EQ(read->height, picture.height);
        const double largest = one.bits == 8 ? 255.0 : 65535.0;
        // Takes the number of a sample, not of a byte. 16-bit samples are stored low byte first,
        // so the bytes 0x34 0x12 give 0x1234, or 4660.
        const auto sample = [&](std::size_t index) {
            return one.bits == 8
                       ? picture.samples[index]
                       : picture.samples[index * 2] | (picture.samples[index * 2 + 1] << 8U);
        };
        // The file's values run from 0 to 1, so the picture's are divided by 255 or 65535 first.
        // The lossless limit of 1e-6 is well under one 16-bit step, about 1.5e-5, so a single
        // sample off by one fails.
        double worst = 0.0;
        for (std::size_t i = 0; i < read->values.size(); ++i) {
            worst = std::max(worst, std::abs(read->values[i] - sample(i) / largest));
        }
        // Lossless files read back exactly; the JPEG within its compression.
        EXPECT_LT(worst, one.format == io::PictureFormat::jpeg ? 0.2 : 1e-6) << one.name;

        // The red watermark covers part of the photo's top-left corner and
        // nothing of its bottom-right one.
        PictureOutput plain = output;
        // The two renders differ in the watermark alone, so a sample that rises between them was
        // painted by it.
        plain.watermark.reset();
        const Result<ExportedPicture> unmarked =
            engine().render_export(photo_, *document_, {}, 0.5, plain, {});
        ASSERT_TRUE(unmarked.ok()) << describe_error(unmarked.error());
        // Counts the pixels of a 120 by 40 window whose first sample, the red one, rises by more
        // than a quarter of the range: more than 63.75 in 8 bits. Small differences do not count,
        // and neither does a mark over red that is already bright.
        const auto reddened = [&](std::uint32_t left, std::uint32_t top) {
            std::size_t count = 0;
            for (std::uint32_t y = top; y < top + 40; ++y) {
                for (std::uint32_t x = left; x < left + 120; ++x) {
                    const std::size_t at = (std::size_t{y} * picture.width + x) * 3;
                    const auto before = [&](std::size_t index) {
                        const BulkBytes& other = unmarked->picture.samples;
                        return one.bits == 8 ? other[index]
                                             : other[index * 2] | (other[index * 2 + 1] << 8U);
                    };
                    count += sample(at) > before(at) + largest / 4 ? 1 : 0;
                }
            }
            return count;
        };
        // The margins at half scale, rounded up: a side of 25 pixels becomes 13. The window then
        // starts on the photo and not on the white frame, where red is already full and could not
        // rise.
        const std::uint32_t left = (layout.side + 1) / 2;
        const std::uint32_t top = (layout.top + 1) / 2;
        EXPECT_GT(reddened(left, top), 20U) << one.name;
        // At half scale the photo is 300 by 200. This window begins at column 179 and row 159 of
        // it and ends before column 299 and row 199, which leaves a pixel free towards the frame.
        EXPECT_EQ(reddened(left + 300 - 121, top + 200 - 41), 0U) << one.name;
        EXPECT_EQ(sample(0), static_cast<std::uint32_t>(largest)) << "the white margin";
    }
}

TEST_F(RenderExport, APictureWithAFrameFitsTheLongEdgeTogetherWithIt) {
    PictureOutput output = output_in(io::PictureColor::srgb, 8);
    output.frame = io::PictureFrame{};
    const Result<ExportedPicture> exported = picture_at(256, output);
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    const io::FrameLayout layout = io::frame_layout(600, 400, *output.frame, std::nullopt);
    // The requested long edge is that of photo and frame together, so the ratio comes from the
    // framed layout and not from the photo's 600 pixels.
    const double ratio = 256.0 / std::max(layout.width, layout.height);
    const pipeline::ImageSize framed = scaled_size({layout.width, layout.height}, ratio);
    EXPECT_EQ(std::max(framed.width, framed.height), 256U);
    EXPECT_EQ(exported->picture.width, framed.width);
    EXPECT_EQ(exported->picture.height, framed.height);

    // A cropped photo of odd size in a band frame, down to a single pixel.
    document::AdjustmentState crop = document_->adjustment("crop_rotate");
    // This is a copy: the document keeps its old crop until set_adjustment hands the changed one
    // back.
    crop.enabled = true;
    crop.values["crop_left"] = 13.7;
    document_->set_adjustment("crop_rotate", std::move(crop));
    // Every size must render, and above a single pixel the longer side must meet the request
    // exactly, whatever the rounding of photo and margins does.
    for (const std::uint32_t long_edge : {257U, 31U, 1U}) {
        const Result<ExportedPicture> small = picture_at(long_edge, output);
        ASSERT_TRUE(small.ok()) << describe_error(small.error());
        if (long_edge > 1) {  // a single pixel still gets a row of its band
            EXPECT_EQ(std::max(small->picture.width, small->picture.height), long_edge);
        }
    }

    // A fresh document drops the crop. A long edge of 5000 is more than the photo has, and the
    // picture keeps its own 600 by 400 instead of being enlarged.
    document_.emplace(rig_.engine->initial_document(photo_).value());
    const Result<ExportedPicture> whole = picture_at(5000, output_in(io::PictureColor::srgb, 8));
    ASSERT_TRUE(whole.ok()) << describe_error(whole.error());
    EXPECT_EQ(whole->picture.width, 600U);
    EXPECT_EQ(whole->picture.height, 400U);
}

TEST_F(RenderExport, ProgressRisesStrictlyThroughThePictureAndItsRendition) {
    for (const bool hdr : {false, true}) {
        std::vector<double> seen;
        PictureOutput output = output_in(io::PictureColor::display_p3, 8);
        output.hdr = hdr;
        // The list is captured by reference, which holds because render_export returns the
        // finished picture and not a promise of it.
        output.progress = [&](double fraction) { seen.push_back(fraction); };
        const Result<ExportedPicture> exported =
            engine().render_export(photo_, *document_, {}, 1.0, output, {});
        ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
        // Bands of 256 rows: 256 and 400 of 400 rows, halved with a rendition.
        const std::vector<double> expected =
            hdr ? std::vector<double>{0.32, 0.5, 0.82, 1.0} : std::vector<double>{0.64, 1.0};
        // 256 of 400 rows are 0.64. With a rendition the picture fills the first half, 0.32 and
        // 0.5, and the rendition the second, 0.5 + 0.32 = 0.82 and 1.0. The count is asserted
        // first because the loop indexes both lists.
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_NEAR(seen[i], expected[i], 1e-12);
        }
    }
}

// Renders each photo with and without asking for a rendition. Asking must leave the standard
// picture's bytes alone, and a picture that stays within white comes back with no rendition
// instead of an empty one.
TEST_F(RenderExport, AnHdrRenditionGoesWithThePictureOnlyWithHeadroom) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    const fs::path raw = palomir::testing::raw_fixture_path("synthetic_bayer_rggb_1200.dng");
    struct Case {
        fs::path path;
        double exposure_ev;
        bool has_rendition;
    };
    // The ramp never goes above white as it is; three stops brighter it does.
    const Case cases[] = {{photo_, 0.0, false}, {photo_, 3.0, true}, {raw, 3.0, true}};
    for (const Case& one : cases) {
        Result<document::EditDocument> document = engine().initial_document(one.path);
        ASSERT_TRUE(document.ok());
        // Three stops are a factor of 2^3 = 8, enough to lift the brighter part of the ramp above
        // white.
        palomir::testing::set_value(document.value(), "exposure", "exposure_ev", one.exposure_ev);
        PictureOutput output = output_in(io::PictureColor::display_p3, 8);
        const Result<ExportedPicture> standard =
            engine().render_export(one.path, document.value(), {}, 0.5, output, {});
        output.hdr = true;
        const Result<ExportedPicture> exported =
            engine().render_export(one.path, document.value(), {}, 0.5, output, {});
        ASSERT_TRUE(standard.ok()) << describe_error(standard.error());
        ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
        const io::OutputPicture& picture = exported->picture;
        EXPECT_EQ(picture.samples, standard->picture.samples) << one.path;
        ASSERT_EQ(picture.hdr.has_value(), one.has_rendition) << one.path;
        if (!one.has_rendition) {
            continue;
        }
        const io::HdrRendition& rendition = *picture.hdr;
        ASSERT_EQ(rendition.values.size(), std::size_t{picture.width} * picture.height * 3);
        // The headroom is in stops, above 0 and at most 4. It must equal what hdr_headroom_stops
        // finds in the rendition's own values, so that the number and the values belong together.
        EXPECT_GT(rendition.headroom, 0.0);
        EXPECT_LE(rendition.headroom, 4.0);
        EXPECT_EQ(rendition.headroom, hdr_headroom_stops(rendition.values));
        EXPECT_NEAR(rendition.luminance[1], 0.6917, 1e-4);
    }
}

// The default graph of a RAW photo holds chains of per-pixel nodes (colour,
// tone, output); run as passes they give the bytes they give node by node.
TEST(RenderExportInPasses, ARawPhotoExportsTheBytesOfItsRenderNodeByNode) {
    // Collects the fixtures that are not there, so that one missing file still leaves the other
    // one tested; the macro at the end reports the gap as a skip.
    palomir::testing::MissingRawFixtures missing;
    // The engines differ in the last argument alone, which decides whether nodes are joined into
    // passes; both use tiles of 256.
    palomir::testing::EngineRig fused = palomir::testing::make_engine(256, true);
    palomir::testing::EngineRig node_by_node = palomir::testing::make_engine(256, false);
    ASSERT_NE(fused.engine, nullptr);
    ASSERT_NE(node_by_node.engine, nullptr);
    for (const char* name : {"synthetic_bayer_rggb_1200.dng", "synthetic_xtrans_1200.dng"}) {
        if (missing.leave_out(name)) continue;
        SCOPED_TRACE(name);
        const fs::path raw = palomir::testing::raw_fixture_path(name);
        Result<document::EditDocument> document = fused.engine->initial_document(raw);
        ASSERT_TRUE(document.ok()) << describe_error(document.error());
        // 16 bits show differences that 8 bits would round away: one step is 1/65535 of the range
        // instead of 1/255.
        const PictureOutput output = output_in(io::PictureColor::display_p3, 16);
        const Result<ExportedPicture> passes =
            fused.engine->render_export(raw, document.value(), {}, 1.0, output, {});
        const Result<ExportedPicture> nodes =
            node_by_node.engine->render_export(raw, document.value(), {}, 1.0, output, {});
        ASSERT_TRUE(passes.ok()) << describe_error(passes.error());
        ASSERT_TRUE(nodes.ok()) << describe_error(nodes.error());
        // Two empty pictures would compare equal.
        ASSERT_FALSE(passes->picture.samples.empty());
        EXPECT_TRUE(passes->picture.samples == nodes->picture.samples);
        // Without these counts the test would also pass if both engines took the same route: the
        // first must have fused some nodes and the second none.
        EXPECT_GT(fused.engine->impl().executor->statistics().fused_nodes, 0U);
        EXPECT_EQ(node_by_node.engine->impl().executor->statistics().fused_nodes, 0U);
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

// An export is the same file on any machine: its bytes depend neither on the
// processors the engine starts its workers for nor on its tile size. The
// ramp is large enough to be encoded in strips as it renders; the mosaics go
// through their demosaicing.
TEST(RenderExportOnAnyMachine, AJpegExportHasTheSameBytesAtAnyThreadCountAndTileSize) {
    palomir::testing::MissingRawFixtures missing;
    const palomir::testing::TempDir folder;
    const fs::path ramp = folder / "ramp.png";
    palomir::testing::write_ramp_png(ramp, 1300, 820);
    struct Run {
        std::uint32_t threads;
        std::uint32_t tile_size;
    };
    // The first run gives the reference bytes. Several neighbours differ in one thing: {2, 256}
    // and {1, 256} or {3, 200} and {7, 200} in the threads, {7, 200} and {7, 1000} in the tiles,
    // which helps to trace a failure to its cause.
    const Run runs[] = {{2, 256}, {1, 256}, {3, 200}, {7, 200}, {7, 1000}};
    for (const char* name :
         {"ramp", "synthetic_bayer_rggb_1200.dng", "synthetic_xtrans_1200.dng"}) {
        const bool is_ramp = std::string_view(name) == "ramp";
        if (!is_ramp && missing.leave_out(name)) continue;
        SCOPED_TRACE(name);
        const fs::path photo = is_ramp ? ramp : palomir::testing::raw_fixture_path(name);
        // Starts empty for each photo, so runs are compared within one photo and not across
        // photos.
        std::vector<std::byte> first;
        for (const Run& run : runs) {
            SCOPED_TRACE(::testing::Message()
                         << run.threads << " threads, tiles of " << run.tile_size);
            // Has to come before make_engine, since the engine starts its workers for the
            // processors it finds then. The assertion on thread_count shows that the number took
            // effect.
            const palomir::detail::ProcessorThreadsInPlace in_place(run.threads);
            palomir::testing::EngineRig rig = palomir::testing::make_engine(run.tile_size);
            ASSERT_NE(rig.engine, nullptr);
            ASSERT_EQ(rig.engine->impl().device->thread_count(), run.threads);
            const Result<document::EditDocument> document = rig.engine->initial_document(photo);
            ASSERT_TRUE(document.ok()) << describe_error(document.error());
            PictureOutput output = output_in(io::PictureColor::srgb, 8);
            output.jpeg_quality = 0.9f;
            const Result<ExportedPicture> exported =
                rig.engine->render_export(photo, document.value(), {}, 1.0, output, {});
            ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
            ASSERT_TRUE(exported->jpeg.has_value());
            // More than one strip shows that the ramp was really encoded in parts. The RAW photos
            // are held to equal bytes only.
            if (is_ramp) {
                EXPECT_GT(io::encoded_strips(*exported->jpeg).size(), 1U);
            }
            // Each run writes over the same file, so its bytes are read back before the next run
            // starts.
            const fs::path file = folder / "export.jpg";
            ASSERT_TRUE(
                io::write_jpeg_stream(file, *exported->jpeg, exported->metadata, true).ok());
            const std::vector<std::byte> bytes = read_file(file);
            ASSERT_FALSE(bytes.empty());
            // The first run sets the reference and then compares with itself. Empty bytes would
            // leave the reference unset for the next run to fill, which is why they are ruled out
            // just before.
            if (first.empty()) first = bytes;
            EXPECT_TRUE(bytes == first);
        }
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

TEST_F(RenderExport, LeavesOutBakesWhoseModelsAreMissingOnlyWhenAsked) {
    // A spot in remove mode is what calls for a bake in this document.
    document::RetouchSpot removal;
    removal.id = "r1";
    removal.mode = document::RetouchMode::remove;
    removal.shape = document::RetouchEllipse{{0.5, 0.5}, 0.05, 0.05, 0.0};
    removal.feather = 50.0;
    removal.opacity = 100.0;
    document_->set_retouch_spots({removal});
    // Set before the first export and left alone, so that leaves_out_unavailable is the only thing
    // that tells the two exports apart.
    rig_.bakes->models_missing = true;

    PictureOutput output = output_in(io::PictureColor::srgb, 8);
    output.leaves_out_unavailable = true;
    const Result<ExportedPicture> left_out =
        engine().render_export(photo_, *document_, {}, 1.0, output, {});
    ASSERT_TRUE(left_out.ok()) << describe_error(left_out.error());
    // The bake is dropped before anything is asked of the baker, not after a failed attempt.
    EXPECT_EQ(rig_.bakes->requests, 0U);

    output.leaves_out_unavailable = false;
    const Result<ExportedPicture> waited =
        engine().render_export(photo_, *document_, {}, 1.0, output, {});
    // With the flag off the bake is requested after all, and the baker's own error comes back as
    // the export's, its message intact.
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().message(), "the test baker failed");
}

// The crop makes the expected width smaller than the photo's 600, so an output_size that ignored
// the document would fail here.
TEST_F(RenderExport, TheOutputSizeIsThatOfTheFullRendering) {
    document::AdjustmentState crop = document_->adjustment("crop_rotate");
    crop.enabled = true;
    crop.values["crop_left"] = 25.0;
    document_->set_adjustment("crop_rotate", std::move(crop));
    const Result<pipeline::ImageSize> size = engine().output_size(photo_, *document_, {});
    ASSERT_TRUE(size.ok()) << describe_error(size.error());
    const Result<ExportedPicture> exported = engine().render_export(
        photo_, *document_, {}, 1.0, output_in(io::PictureColor::srgb, 8), {});
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    EXPECT_LT(size->width, 600U);
    EXPECT_EQ(size.value(),
              (pipeline::ImageSize{exported->picture.width, exported->picture.height}));
}

// Compares two engines on one RAW photo: rig exports under the export's own segment budget, and
// unsplit renders the same picture without a limit. The samples must agree while the heaps differ,
// and the budget seen during the export must be the one worked out here by hand.
TEST_F(RenderExport, HoldsItsSegmentsToHalfATileAndGivesTheSessionItsBudgetBack) {
    // The RAW file's whole-image measurements would ask for more heap unsplit
    // than the export's budget for tiles this small.
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    const fs::path raw = palomir::testing::raw_fixture_path("synthetic_bayer_rggb_1200.dng");
    constexpr std::uint32_t k_tile = 128;
    palomir::testing::EngineRig rig = palomir::testing::make_engine(k_tile);
    ASSERT_NE(rig.engine, nullptr);
    const Result<document::EditDocument> document = rig.engine->initial_document(raw);
    ASSERT_TRUE(document.ok()) << describe_error(document.error());
    pipeline::GpuExecutor& executor = *rig.engine->impl().executor;
    // Read before the export, to tell afterwards that the session's budget is back.
    const std::uint64_t session = executor.segment_budget();
    PictureOutput output = output_in(io::PictureColor::srgb, 8);
    // The budget in force while the bands render, read between them on the
    // render thread.
    std::vector<std::uint64_t> budgets;
    output.progress = [&](double) { budgets.push_back(executor.segment_budget()); };

    const Result<ExportedPicture> exported =
        rig.engine->render_export(raw, document.value(), {}, 1.0, output, {});
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    // Read before anything else runs on this executor, so it is the heap that the export itself
    // left.
    const std::uint64_t export_heap = executor.heap_size();
    EXPECT_GT(export_heap, 0U);
    EXPECT_EQ(executor.segment_budget(), session);

    // Whole segments, on an engine that has measured nothing yet, render the
    // same picture in more heap.
    palomir::testing::EngineRig unsplit = palomir::testing::make_engine(k_tile);
    ASSERT_NE(unsplit.engine, nullptr);
    pipeline::GpuExecutor& whole_executor = *unsplit.engine->impl().executor;
    // All bits set make the largest 64-bit number, so no segment can exceed the budget and none
    // has to be split.
    whole_executor.set_segment_budget(~std::uint64_t{0});
    const Result<RenderPlan> plan = [&] {
        Result<RenderInputs> inputs = unsplit.engine->impl().open_inputs(raw, {});
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return a plan.
        EXPECT_TRUE(inputs.ok());
        // Describes what the export renders: the full scale, exact, in 8 bits and the same output
        // colour. The budget and the samples are comparable only if this plan computes the
        // export's picture.
        RenderRequest request{.purpose = RenderPurpose::output,
                              .exact = true,
                              .scale = 1.0,
                              .output_color = output.output_color,
                              .target_white = 1.0,
                              .output_sharpening = 0,
                              .watermark = std::nullopt,
                              .bits = 8,
                              .mask_view = std::nullopt,
                              .moving_local_adjustments = {},
                              .moving_settings = {}};
        return unsplit.engine->impl().plan_for(inputs.value(), document.value(), request, 0);
    }();
    ASSERT_TRUE(plan.ok()) << describe_error(plan.error());
    // The export holds its segments to what the upper half of its middle
    // tile needs, the piece the picture renders in, its tiles fitted to the
    // picture.
    const std::uint32_t tile = detail::export_tile_size(plan.value(), k_tile);
    // So the export's picture, compared below with one rendered in the
    // engine's tiles, is cut along other lines.
    ASSERT_NE(tile, k_tile);
    const pipeline::ImageSize size = plan->output_size;
    // Takes the tile that holds the picture's middle pixel and then replaces its height by the
    // rows of one piece, keeping its position and width. The memory for this region sets the
    // export's budget.
    pipeline::PixelRegion piece = pipeline::tile_cell(size, tile, size.width / 2, size.height / 2);
    piece.height = detail::picture_piece_rows(tile);
    // Measured with the export's tile size and on the device of the engine that made the export,
    // as the budget was.
    const Result<std::uint64_t> half =
        pipeline::segment_bytes(*rig.engine->impl().device, plan->graph, plan->sink, piece, tile);
    ASSERT_TRUE(half.ok()) << describe_error(half.error());
    ASSERT_FALSE(budgets.empty());
    // The smaller of the two counts, so an export can lower the session's budget but not raise it:
    // a session of 200 MB stays at 200 MB even if half a tile would need 300 MB.
    EXPECT_EQ(budgets.front(), std::min(session, half.value()));
    // The last band must still run under the budget of the first; the session's comes back only
    // after the bands.
    EXPECT_EQ(budgets.back(), budgets.front());
    // Rendered in tiles of k_tile and in whole segments, unlike the export, and yet the samples
    // must match to the byte.
    const Result<io::OutputPicture> whole = detail::render_picture(
        whole_executor, plan.value(), {.tile_size = k_tile}, 8, {}, {}, detail::CellsBehind::kept);
    ASSERT_TRUE(whole.ok()) << describe_error(whole.error());
    const std::uint64_t whole_heap = whole_executor.heap_size();
    EXPECT_LT(export_heap, whole_heap);
    EXPECT_EQ(exported->picture.samples, whole->samples);

    // The larger heap those renders left goes before that engine's export.
    whole_executor.set_segment_budget(session);
    // This executor still holds the large heap of the unsplit render. A smaller heap after a real
    // export shows that the large one was given up and not simply used again.
    const Result<ExportedPicture> again =
        unsplit.engine->render_export(raw, document.value(), {}, 1.0, output, {});
    ASSERT_TRUE(again.ok()) << describe_error(again.error());
    EXPECT_LT(whole_executor.heap_size(), whole_heap);
}

TEST_F(RenderExport, AJpegPictureEncodedAsItRendersWritesTheFileOfTheWholePicture) {
    // Above a megapixel, in tiles of 128: strips of the file complete while
    // the pieces of later bands still render.
    palomir::testing::EngineRig rig = palomir::testing::make_engine(128);
    ASSERT_NE(rig.engine, nullptr);
    const fs::path photo = folder_ / "large.png";
    // 1300 by 820 are 1,066,000 pixels; the fixture's own photo has only 240,000.
    palomir::testing::write_ramp_png(photo, 1300, 820);
    const Result<document::EditDocument> document = rig.engine->initial_document(photo);
    ASSERT_TRUE(document.ok()) << describe_error(document.error());
    std::vector<double> fractions;
    PictureOutput output = output_in(io::PictureColor::display_p3, 8);
    output.watermark = text_watermark();
    output.progress = [&](double fraction) { fractions.push_back(fraction); };
    // Without a jpeg_quality the samples come back whole and no JPEG is made, which gives the
    // reference for the streamed export.
    const Result<ExportedPicture> whole =
        rig.engine->render_export(photo, document.value(), {}, 1.0, output, {});
    ASSERT_TRUE(whole.ok()) << describe_error(whole.error());
    EXPECT_FALSE(whole->jpeg.has_value());
    // Takes the first export's reports and leaves the list empty, because the progress handler
    // adds the second export's to the same list.
    const std::vector<double> whole_fractions = std::exchange(fractions, {});

    // A quality is all that switches this output to being encoded as it renders. The picture then
    // still carries its size but no samples, as those went into the strips.
    output.jpeg_quality = 0.9f;
    const Result<ExportedPicture> streamed =
        rig.engine->render_export(photo, document.value(), {}, 1.0, output, {});
    ASSERT_TRUE(streamed.ok()) << describe_error(streamed.error());
    ASSERT_TRUE(streamed->jpeg.has_value());
    EXPECT_GT(io::encoded_strips(*streamed->jpeg).size(), 1U);
    EXPECT_TRUE(streamed->picture.samples.empty());
    EXPECT_EQ(streamed->picture.width, whole->picture.width);
    EXPECT_EQ(streamed->picture.height, whole->picture.height);
    EXPECT_EQ(fractions, whole_fractions) << "progress after each band, as before";

    const fs::path expected = folder_ / "whole.jpg";
    const fs::path actual = folder_ / "streamed.jpg";
    // Quality and colour have to be those of the streamed export, or the files would differ for a
    // reason other than the route.
    ASSERT_TRUE(io::write_picture(expected, whole->picture, io::PictureFormat::jpeg,
                                  io::PictureColor::display_p3, whole->metadata, true, 0.9f)
                    .ok());
    const Status written = io::write_jpeg_stream(actual, *streamed->jpeg, streamed->metadata, true);
    ASSERT_TRUE(written.ok()) << describe_error(written.error());
    EXPECT_TRUE(read_file(actual) == read_file(expected));
}

// Compares the whole and the streamed file once more, now with an HDR rendition asked for. Whether
// there is one depends on the pixels, so the streamed export has to come to the same answer as the
// whole one, with a gain map for the brighter ramp and none for the other.
TEST_F(RenderExport, AJpegPictureWithItsRenditionRendersInOnePassAndWritesTheFileOfBoth) {
    // Above a megapixel, in tiles of about 128: blocks of half a tile of the
    // picture and its rendition, each block in several pieces.
    palomir::testing::EngineRig rig = palomir::testing::make_engine(128);
    ASSERT_NE(rig.engine, nullptr);
    const fs::path photo = folder_ / "large.png";
    palomir::testing::write_ramp_png(photo, 1300, 820);
    struct Case {
        const char* name;
        double exposure_ev;
        bool has_rendition;
    };
    // The ramp never goes above white as it is; three stops brighter it does.
    const Case cases[] = {{"within white", 0.0, false}, {"above white", 3.0, true}};
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        Result<document::EditDocument> document = rig.engine->initial_document(photo);
        ASSERT_TRUE(document.ok()) << describe_error(document.error());
        palomir::testing::set_value(document.value(), "exposure", "exposure_ev", one.exposure_ev);
        PictureOutput output = output_in(io::PictureColor::display_p3, 8);
        output.hdr = true;
        const Result<ExportedPicture> whole =
            rig.engine->render_export(photo, document.value(), {}, 1.0, output, {});
        ASSERT_TRUE(whole.ok()) << describe_error(whole.error());
        // Asserted, because the headroom and luminance of this rendition are read below without
        // another check.
        ASSERT_EQ(whole->picture.hdr.has_value(), one.has_rendition);

        std::vector<double> fractions;
        output.jpeg_quality = 0.9f;
        output.progress = [&](double fraction) { fractions.push_back(fraction); };
        const Result<ExportedPicture> streamed =
            rig.engine->render_export(photo, document.value(), {}, 1.0, output, {});
        ASSERT_TRUE(streamed.ok()) << describe_error(streamed.error());
        ASSERT_TRUE(streamed->jpeg.has_value());
        EXPECT_GT(io::encoded_strips(*streamed->jpeg).size(), 1U);
        EXPECT_TRUE(streamed->picture.samples.empty());
        // The gain map is empty exactly when there is no rendition: within white both sides are
        // true, three stops brighter both are false.
        EXPECT_EQ(streamed->jpeg->gain_map.empty(), !one.has_rendition);
        ASSERT_EQ(streamed->picture.hdr.has_value(), one.has_rendition);
        if (one.has_rendition) {
            // The headroom is measured as it is of the whole rendition; the
            // rendition's values went into the gain map as they came.
            EXPECT_EQ(streamed->picture.hdr->headroom, whole->picture.hdr->headroom);
            EXPECT_EQ(streamed->picture.hdr->luminance, whole->picture.hdr->luminance);
            EXPECT_TRUE(streamed->picture.hdr->values.empty());
        }
        // One report a block of rows half a tile high: more than six.
        ASSERT_GT(fractions.size(), 6U);
        // Blocks of exactly 64 rows would make 13 reports for 820 rows. Each must be above the one
        // before, so no block is reported twice and the rendition does not start the count again.
        for (std::size_t i = 1; i < fractions.size(); ++i)
            EXPECT_GT(fractions[i], fractions[i - 1]);
        // Compared exactly: the last report has to be 1 itself and not a sum that only comes near
        // it.
        EXPECT_EQ(fractions.back(), 1.0);

        // The file is the one written of the whole picture and its whole
        // rendition: the same base picture, the same gain map and metadata.
        const fs::path expected = folder_ / "whole.jpg";
        const fs::path actual = folder_ / "streamed.jpg";
        ASSERT_TRUE(io::write_picture(expected, whole->picture, io::PictureFormat::jpeg,
                                      io::PictureColor::display_p3, whole->metadata, true, 0.9f)
                        .ok());
        const Status written =
            io::write_jpeg_stream(actual, *streamed->jpeg, streamed->metadata, true);
        ASSERT_TRUE(written.ok()) << describe_error(written.error());
        EXPECT_TRUE(read_file(actual) == read_file(expected));
    }
}

// Asks for a JPEG quality in cases that come back as whole samples all the same. They are not
// refused: each export succeeds, and the picture is left for the caller to write.
TEST_F(RenderExport, PicturesDrawnOnOrNotWrittenAsJpegAreRenderedWhole) {
    struct Whole {
        const char* name;
        std::function<void(PictureOutput&)> change;
    };
    const Whole cases[] = {
        {"a frame",
         [](PictureOutput& o) {
             o.frame = io::PictureFrame{.shape = io::FrameShape::border,
                                        .tone = io::FrameTone::black,
                                        .info = io::FrameInfo::none};
         }},
        {"an HDR rendition with a frame",
         [](PictureOutput& o) {
             o.hdr = true;
             o.frame = io::PictureFrame{.shape = io::FrameShape::border,
                                        .tone = io::FrameTone::black,
                                        .info = io::FrameInfo::none};
         }},
        {"16 bits", [](PictureOutput& o) { o.bits_per_channel = 16; }},
        {"a linear colour",
         [](PictureOutput& o) {
             o.output_color = pipeline::output_color_of(io::PictureColor::linear_srgb);
         }},
        {"a quality JPEG files do not have", [](PictureOutput& o) { o.jpeg_quality = 1.5f; }},
    };
    for (const Whole& one : cases) {
        SCOPED_TRACE(one.name);
        // Made anew for each case, so that one change does not carry over into the next. The base
        // has 8 bits, sRGB and a quality of 0.9, and a case changes just what its name says.
        PictureOutput output = output_in(io::PictureColor::srgb, 8);
        output.jpeg_quality = 0.9f;
        one.change(output);
        const Result<ExportedPicture> exported =
            engine().render_export(photo_, *document_, {}, 1.0, output, {});
        ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
        EXPECT_FALSE(exported->jpeg.has_value());
        // All samples must be there: 600 by 400 in 16 bits take 600 * 400 * 3 * 2 = 1,440,000
        // bytes. The size is read from the picture because a frame makes it larger than the photo.
        EXPECT_EQ(exported->picture.samples.size(), std::size_t{exported->picture.width} *
                                                        exported->picture.height * 3 *
                                                        exported->picture.bits / 8);
    }
}

}  // namespace
}  // namespace palomir::engine
