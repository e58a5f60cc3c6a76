// Render and GetImageStatistics through the host: the request checks in their
// order, the defaults of format, colour and quality, what the returned file
// says of itself, that request operations change nothing stored, and the
// deferred call's cancellation and the host's stop while a render is pending.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "palomir/catalog/versions.hpp"
#include "rendered_pictures_fixture.hpp"

namespace palomir::service {
namespace {

using testing::RenderedPictureTest;

// Both defaults mean "tag not found", so a file without any Exif data reads as having no place and
// no software.
struct ExifView {
    bool has_gps = false;
    std::string software;
};

// Parses the file straight from memory, without a temporary file. The Exiv2 image works on the
// bytes of `file`, which the caller keeps alive for the whole call. Data that Exiv2 cannot
// recognise makes it throw, which fails the test instead of returning an empty view.
ExifView exif_of(const std::string& file) {
    ExifView view;
    const auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.data()),
                                                 static_cast<long>(file.size()));
    // Opening only recognises the format; `exifData()` stays empty until the metadata is read, and
    // the loop would then find nothing.
    image->readMetadata();
    for (const Exiv2::Exifdatum& datum : image->exifData()) {
        // The whole group is matched, not one key, so a single leftover tag such as a latitude
        // reference or a time stamp already counts as a place.
        if (datum.groupName() == "GPSInfo") view.has_gps = true;
        if (datum.key() == "Exif.Image.Software") view.software = datum.toString();
    }
    return view;
}

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened gives an empty string.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each case changes one request that is otherwise accepted, so the argument named in the refusal
// shows which check answered.
TEST_F(RenderedPictureTest, RenderChecksItsRequestInOrder) {
    start_host({"a.dng"});
    const std::string version = versions_[0];
    struct Case {
        const char* name;
        // Runs on a request that `render_request` has already filled for the photo's version, so a
        // case sets only what it is about.
        std::function<void(v1::RenderRequest&)> change;
        const char* argument;  // empty: accepted
        const char* reason;
    };
    const char* long_edge_reason = "the long edge is from 1 to 8192 pixels";
    const char* colour_reason =
        "a rendered picture is sRGB, Display P3, Adobe RGB, or Rec. 2020, 8 bits a channel";
    // The long edge is tried on both sides of each bound: 1 and 8192 pass, 0 and 8193 do not.
    // Clearing the picture removes the version identifier as well as the long edge, yet the answer
    // must name `long_edge`; that fixes the size check ahead of the version check.
    const std::vector<Case> cases = {
        {"long edge 1", [](v1::RenderRequest& r) { r.mutable_picture()->set_long_edge(1); }, "",
         ""},
        {"long edge 8192", [](v1::RenderRequest& r) { r.mutable_picture()->set_long_edge(8192); },
         "", ""},
        {"long edge 0", [](v1::RenderRequest& r) { r.mutable_picture()->set_long_edge(0); },
         "long_edge", long_edge_reason},
        {"long edge 8193", [](v1::RenderRequest& r) { r.mutable_picture()->set_long_edge(8193); },
         "long_edge", long_edge_reason},
        {"no picture, no version", [](v1::RenderRequest& r) { r.clear_picture(); }, "long_edge",
         long_edge_reason},
        {"colour 4",
         [](v1::RenderRequest& r) {
             // The last colour space that is accepted; the loop below starts at the number after
             // it.
             r.mutable_picture()->set_color_space(v1::EXPORT_COLOR_SPACE_REC2020);
         },
         "", ""},
        {"format 5", [](v1::RenderRequest& r) { r.set_format(static_cast<v1::ExportFormat>(5)); },
         "format", "the format is JPEG, PNG, TIFF, or HEIF"},
        {"quality 100", [](v1::RenderRequest& r) { r.set_quality(100); }, "", ""},
        {"quality 101 PNG",
         [](v1::RenderRequest& r) {
             // PNG has no use for a quality, but the range is checked whatever the format is, so
             // 101 is refused here too.
             r.set_format(v1::EXPORT_FORMAT_PNG);
             r.set_quality(101);
         },
         "quality", "the quality of a lossy format is from 1 to 100"},
        {"HDR PNG",
         [](v1::RenderRequest& r) {
             // Whether HDR is allowed depends on the format, so both fields are set. The JPEG case
             // further down sets no format and relies on the default.
             r.set_format(v1::EXPORT_FORMAT_PNG);
             r.mutable_picture()->set_hdr(true);
         },
         "hdr", "only a JPEG or HEIF picture carries an HDR rendition"},
        {"HDR TIFF",
         [](v1::RenderRequest& r) {
             r.set_format(v1::EXPORT_FORMAT_TIFF);
             r.mutable_picture()->set_hdr(true);
         },
         "hdr", "only a JPEG or HEIF picture carries an HDR rendition"},
        // JPEG and HEIF files carry the gain map.
        {"HDR JPEG", [](v1::RenderRequest& r) { r.mutable_picture()->set_hdr(true); }, "", ""},
        {"HDR HEIF",
         [](v1::RenderRequest& r) {
             r.set_format(v1::EXPORT_FORMAT_HEIF);
             r.mutable_picture()->set_hdr(true);
         },
         "", ""},
        {"no version", [](v1::RenderRequest& r) { r.mutable_picture()->set_version_id("x"); },
         "version_id", "it is no identifier of a version"},
        {"frame without shape",
         [](v1::RenderRequest& r) {
             // Setting the tone alone is enough to make the frame message present, and a frame
             // that is present must have a shape. The other cases send no frame and pass this
             // check.
             r.mutable_picture()->mutable_frame()->set_tone(v1::FRAME_TONE_BLACK);
         },
         "frame.shape", "no shape of the frame is chosen"},
        {"watermark in no font",
         [](v1::RenderRequest& r) {
             // The other watermark fields are filled in as well, so that the missing font is what
             // the refusal names and not an empty text or an unset anchor.
             v1::Watermark* mark = r.mutable_picture()->mutable_watermark();
             mark->set_text("mark");
             mark->set_font("NoSuchFont");
             mark->set_anchor(v1::WATERMARK_ANCHOR_CENTER);
             mark->set_size_percent(10);
             mark->set_opacity_percent(50);
         },
         "watermark.font", "no installed font has the name"},
    };
    // Four numbers past the accepted colour spaces get one and the same refusal. They stand
    // outside the table because only the number differs.
    for (int space = 5; space <= 8; ++space) {
        SCOPED_TRACE(space);
        v1::RenderRequest request = render_request(version);
        request.mutable_picture()->set_color_space(static_cast<v1::ExportColorSpace>(space));
        const Result<v1::RenderResponse> response = render<v1::RenderResponse>("Render", request);
        // An assertion that stops the test, since the next line reads the error and a successful
        // response has none.
        ASSERT_FALSE(response.ok());
        expect_refused(response.error(), "color_space", colour_reason);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that a change made by one case never reaches the next.
        v1::RenderRequest request = render_request(version);
        c.change(request);
        const Result<v1::RenderResponse> response = render<v1::RenderResponse>("Render", request);
        if (std::string(c.argument).empty()) {
            ASSERT_TRUE(response.ok()) << describe_error(response.error());
            EXPECT_FALSE(response.value().image().empty());
            // An accepted case ends here; the checks below read an error that it does not have.
            continue;
        }
        ASSERT_FALSE(response.ok());
        expect_refused(response.error(), c.argument, c.reason);
    }
}

// One photo is rendered three times at the same size: with the defaults, with the same values
// spelled out, and as PNG.
TEST_F(RenderedPictureTest, RenderFillsTheDefaultsAndDescribesThePicture) {
    start_host({"a.dng"});
    const std::string version = versions_[0];
    const Result<v1::RenderResponse> plain =
        render<v1::RenderResponse>("Render", render_request(version, 48));
    ASSERT_TRUE(plain.ok()) << describe_error(plain.error());
    EXPECT_EQ(plain.value().format(), "jpeg");
    // The 96 × 64 photo fitted into a long edge of 48.
    EXPECT_EQ(plain.value().size().width(), 48u);
    // The ratio is kept: 64 × 48 / 96 = 32.
    EXPECT_EQ(plain.value().size().height(), 32u);
    EXPECT_EQ(plain.value().revision(), 1u);
    // The statistics count the pixels of the rendered picture, 48 × 32 = 1536, not the 6144 of the
    // photo.
    EXPECT_EQ(plain.value().statistics().pixels(), 48u * 32u);
    // One bin for each value of an 8-bit channel, 0 to 255.
    EXPECT_EQ(plain.value().statistics().red_histogram_size(), 256);
    EXPECT_EQ(plain.value().hdr_headroom_stops(), 0.0);
    // A JPEG stream starts with the marker FF D8, so the bytes themselves are checked as well as
    // the reported format name.
    EXPECT_EQ(plain.value().image().substr(0, 2), "\xFF\xD8");

    // Unspecified colour is sRGB and quality 0 is 90.
    v1::RenderRequest explicit_request = render_request(version, 48);
    explicit_request.set_format(v1::EXPORT_FORMAT_JPEG);
    explicit_request.set_quality(90);
    explicit_request.mutable_picture()->set_color_space(v1::EXPORT_COLOR_SPACE_SRGB);
    const Result<v1::RenderResponse> spelled =
        render<v1::RenderResponse>("Render", explicit_request);
    ASSERT_TRUE(spelled.ok());
    // Equal bytes show that the defaults are exactly these values. This holds only while the
    // encoder is deterministic and the file carries nothing that differs between two renders, such
    // as the time of rendering.
    EXPECT_EQ(spelled.value().image(), plain.value().image());

    v1::RenderRequest png = render_request(version, 48);
    png.set_format(v1::EXPORT_FORMAT_PNG);
    const Result<v1::RenderResponse> lossless = render<v1::RenderResponse>("Render", png);
    ASSERT_TRUE(lossless.ok());
    EXPECT_EQ(lossless.value().format(), "png");
    // The PNG signature begins with the byte 0x89 and has the three letters after it, hence the
    // offset of 1.
    EXPECT_EQ(lossless.value().image().substr(1, 3), "PNG");
}

TEST_F(RenderedPictureTest, TheReturnedFileTellsNoPlaceAndNamesTheSoftware) {
    // The photo is added before the host starts, and the returned identifier of its version is
    // what the requests below use.
    const std::string jpeg = add_jpeg("placed.jpg");
    start_host({});
    // The photo itself says where it was taken.
    ASSERT_TRUE(exif_of(file_bytes(pictures_ / "placed.jpg")).has_gps);
    for (const v1::ExportFormat format : {v1::EXPORT_FORMAT_JPEG, v1::EXPORT_FORMAT_TIFF}) {
        SCOPED_TRACE(format);
        v1::RenderRequest request = render_request(jpeg);
        request.set_format(format);
        const Result<v1::RenderResponse> response = render<v1::RenderResponse>("Render", request);
        ASSERT_TRUE(response.ok()) << describe_error(response.error());
        const ExifView exif = exif_of(response.value().image());
        EXPECT_FALSE(exif.has_gps);
        // The two literals are joined at compile time, so the macro has to expand to a quoted
        // string.
        EXPECT_EQ(exif.software, "Palomir " PALOMIR_PROJECT_VERSION);
    }
}

// Renders before, with and after a request operation. The middle picture must differ, while the
// stored version and the last picture must be as they were.
TEST_F(RenderedPictureTest, RequestOperationsChangeOnlyThePicture) {
    start_host({"a.dng"});
    const std::string version = versions_[0];
    const Result<v1::RenderResponse> before =
        render<v1::RenderResponse>("Render", render_request(version));
    ASSERT_TRUE(before.ok());
    v1::RenderRequest brighter = render_request(version);
    *brighter.mutable_picture()->add_operations() = set_number("exposure", "exposure_ev", 2.0);
    const Result<v1::RenderResponse> edited = render<v1::RenderResponse>("Render", brighter);
    ASSERT_TRUE(edited.ok()) << describe_error(edited.error());
    // Only the direction is compared: two stops more exposure must raise the mean, by an amount
    // that depends on the tone handling.
    EXPECT_GT(edited.value().statistics().mean_luminance(),
              before.value().statistics().mean_luminance());
    // The response still reports the stored revision, because the operation was applied for this
    // picture and not committed.
    EXPECT_EQ(edited.value().revision(), 1u);

    // The catalog belongs to the host, so it is read on the host's queue and not from the test's
    // thread. The version is returned by value, and no pointer into the catalog leaves the queue.
    const catalog::Version stored = testing::on_host_queue(*host_, [&] {
        catalog::Catalog* catalog = host_->state().catalog_service.current_catalog();
        return catalog::find_version(*catalog, catalog::VersionId(std::stoll(version))).value();
    });
    EXPECT_EQ(stored.revision, 1u);
    const Result<v1::RenderResponse> again =
        render<v1::RenderResponse>("Render", render_request(version));
    ASSERT_TRUE(again.ok());
    // The same bytes as before the edit, so the brighter picture was not kept and served for the
    // plain request either.
    EXPECT_EQ(again.value().image(), before.value().image());

    // An operation that does not apply is the request's error.
    v1::RenderRequest wrong = render_request(version);
    *wrong.mutable_picture()->add_operations() = set_number("exposure", "no_such", 1.0);
    EXPECT_FALSE(render<v1::RenderResponse>("Render", wrong).ok());
}

TEST_F(RenderedPictureTest, StatisticsIgnoreHdrAndMatchTheRenderedPicture) {
    start_host({"a.dng"});
    v1::GetImageStatisticsRequest request;
    *request.mutable_picture() = render_request(versions_[0], 48).picture();
    const Result<v1::GetImageStatisticsResponse> plain =
        render<v1::GetImageStatisticsResponse>("GetImageStatistics", request);
    ASSERT_TRUE(plain.ok()) << describe_error(plain.error());
    EXPECT_EQ(plain.value().size().width(), 48u);
    EXPECT_EQ(plain.value().revision(), 1u);
    EXPECT_EQ(plain.value().statistics().pixels(), 48u * 32u);

    // The same request is sent again with this one flag changed, so any difference in the answer
    // would come from HDR.
    request.mutable_picture()->set_hdr(true);
    const Result<v1::GetImageStatisticsResponse> hdr =
        render<v1::GetImageStatisticsResponse>("GetImageStatistics", request);
    ASSERT_TRUE(hdr.ok()) << describe_error(hdr.error());
    // Comparing the serialized messages covers the size, the revision and the whole statistics in
    // one check.
    EXPECT_EQ(hdr.value().SerializeAsString(), plain.value().SerializeAsString());

    const Result<v1::RenderResponse> rendered =
        render<v1::RenderResponse>("Render", render_request(versions_[0], 48));
    ASSERT_TRUE(rendered.ok());
    // Both methods must measure the same picture: equal version, long edge and settings give equal
    // histograms and means.
    EXPECT_EQ(rendered.value().statistics().SerializeAsString(),
              plain.value().statistics().SerializeAsString());

    // The size check of Render holds for this method as well, with the same argument and reason.
    request.mutable_picture()->set_long_edge(0);
    const Result<v1::GetImageStatisticsResponse> refused =
        render<v1::GetImageStatisticsResponse>("GetImageStatistics", request);
    ASSERT_FALSE(refused.ok());
    expect_refused(refused.error(), "long_edge", "the long edge is from 1 to 8192 pixels");
}

// Counts the completions of one call and keeps the first.
struct Completions {
    // Atomic because the handler may run on a thread of the host while the test reads the count.
    std::atomic<int> count{0};
    std::promise<Result<std::string>> first;

    CompletionHandler handler() {
        // The handler keeps a plain pointer to this object, so the object has to outlive every
        // call it was given to.
        return [this](CallId, const Result<std::string>& result) {
            // `fetch_add` returns the old count, so only the first completion sees 0 and sets the
            // promise. Setting a promise twice throws; a second completion just raises the count
            // to 2, which the tests then notice.
            if (count.fetch_add(1) == 0) first.set_value(result);
        };
    }
};

TEST_F(RenderedPictureTest, ACancelledRenderEndsCancelledAndItsLateReplyIsDropped) {
    start_host({"a.dng"});
    Completions completions;
    std::future<Result<std::string>> done = completions.first.get_future();
    const std::string request = render_request(versions_[0], 8192).SerializeAsString();
    // The host is called directly, not through the fixture's `render`, because the test needs the
    // call's identifier to cancel it. The largest long edge makes it likely that the render is
    // still running by then.
    const CallId call =
        host_->call("palomir.v1.RenderService/Render", request, completions.handler());
    host_->cancel(call);
    // The bounded wait turns a completion that never comes into a failure instead of a hanging
    // test.
    ASSERT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    const Result<std::string> result = done.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(result.error().message(), "the call was cancelled");
    // A render the engine still finishes answers nobody: a later call goes
    // through the same queue after any late reply.
    EXPECT_TRUE(render<v1::RenderResponse>("Render", render_request(versions_[0])).ok());
    // Still one after the later call went through, so the finished render did not complete the
    // cancelled call a second time.
    EXPECT_EQ(completions.count.load(), 1);
}

TEST_F(RenderedPictureTest, StoppingTheHostCompletesAPendingRender) {
    start_host({"a.dng"});
    Completions completions;
    std::future<Result<std::string>> done = completions.first.get_future();
    host_->call("palomir.v1.RenderService/Render",
                render_request(versions_[0], 8192).SerializeAsString(), completions.handler());
    // Destroys the host with the render still outstanding. `completions` lives on until the end of
    // the test, so the handler can be called during the destruction.
    host_.reset();
    // A wait of zero seconds only looks: the completion must have arrived before the destructor
    // returned, not some time after.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(completions.count.load(), 1);
}

}  // namespace
}  // namespace palomir::service
