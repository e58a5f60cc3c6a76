// Thumbnails through host calls on a real catalog: a JPEG the test writes
// (its own picture is its preview) and a mosaic DNG without any preview,
// answered from the cache or the preview at once and rendered by the real
// engine in the background, announced as ThumbnailReady events.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "error_details.hpp"
#include "event_log.hpp"
#include "host_calls.hpp"
#include "palomir/catalog/preview_thumbnails.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/thumbnail.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/service/library_definitions.hpp"
#include "palomir/service/socket_endpoint.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "socket_test_client.hpp"
#include "thumbnails_fixture.hpp"
#include "version_fixture.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;

using testing::k_get_thumbnail;
using Thumbnails = testing::ThumbnailHostTest;

using testing::detail_text;

// The chosen level is the smallest one that is not below the requested long edge, and 2048 stands
// for all larger requests: 256 stays 256, 257 goes up to 512, and 5000 gets 2048.
TEST_F(Thumbnails, TheRequestedLongEdgeChoosesTheLevel) {
    // Pairs of requested long edge and expected level, with both sides of a boundary: 256 and 257,
    // 512 and 513 being the kind of step where a wrong comparison would show.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {1, 256}, {256, 256}, {257, 512}, {512, 512}, {1024, 1024}, {1025, 2048}, {5000, 2048},
    };
    for (const auto& [long_edge, level] : cases) {
        SCOPED_TRACE(long_edge);
        const Result<v1::GetThumbnailResponse> answer = get(jpeg_.text(), long_edge);
        // A fatal check, because the lines after it read the value, which a refused request does
        // not have.
        ASSERT_TRUE(answer.ok()) << describe_error(answer.error());
        EXPECT_EQ(answer.value().level(), level);
        EXPECT_EQ(answer.value().format(), "jpeg");
        // Nothing is enlarged: the 300-pixel picture stays 300 pixels wide.
        EXPECT_EQ(answer.value().width(), std::min<std::uint32_t>(level, 300));
        EXPECT_FALSE(answer.value().image().empty());
    }
}

// Each row gives the version text, the long edge and the argument the error has to name. In the
// last two rows the long edge is 0, and "x" is no identifier either, yet the error still names
// long_edge.
TEST_F(Thumbnails, RefusesBadArgumentsInOrder) {
    struct Case {
        std::string version;
        std::uint32_t long_edge;
        std::string argument;
    };
    const Case cases[] = {
        {"0", 256, "version_id"},
        {"-3", 256, "version_id"},
        {"12a", 256, "version_id"},
        {" 12", 256, "version_id"},
        {"", 256, "version_id"},
        // The long edge is checked first, even for a version that does not exist.
        {"12", 0, "long_edge"},
        {"x", 0, "long_edge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const Result<v1::GetThumbnailResponse> answer = get(c.version, c.long_edge);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(answer.error().message(), "an argument is not valid");
        EXPECT_EQ(detail_text(answer.error(), "argument"), c.argument);
    }
    // A well-formed id of no version reaches the catalog.
    const Result<v1::GetThumbnailResponse> missing = get("12", 256);
    ASSERT_FALSE(missing.ok());
    // The code tells the two refusals apart: invalid_argument for a text that cannot be an id,
    // not_found for a proper id that the lookup did not find.
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
}

// Two requests that need the same picture share one background render. The test follows that
// picture from preview to event to stored render, with the render key staying the same because the
// document does not change.
TEST_F(Thumbnails, AnUneditedPhotoShowsItsPreviewThenOneRender) {
    // Both requests run before any render can come back.
    const auto [first, second] = testing::on_host_queue(*host_, [&] {
        // Long edges 256 and 200 both choose level 256, so the second request asks for the
        // version, level and key that the first one has already sent off to be rendered.
        return std::pair(service().get_thumbnail(request(jpeg_.text(), 256)),
                         service().get_thumbnail(request(jpeg_.text(), 200)));
    });
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(first.value().origin(), v1::THUMBNAIL_ORIGIN_EMBEDDED_PREVIEW);
    EXPECT_EQ(second.value().origin(), v1::THUMBNAIL_ORIGIN_EMBEDDED_PREVIEW);

    const std::vector<v1::ThumbnailReady> ready = events_.wait_for(1);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].version_id(), jpeg_.text());
    EXPECT_EQ(ready[0].level(), 256u);
    // The event carries the key of the answer given earlier, which lets a client match the
    // finished render to the preview it is showing.
    EXPECT_EQ(ready[0].render_key(), first.value().render_key());

    // wait_for(1) is content with the first event, so a second render could still be under way.
    // The count only means something after the renders have settled.
    settle_renders();
    EXPECT_EQ(events_.now().size(), 1u) << "the second request started no second render";
    // The same request as before, now answered from the cache: only the origin has changed from
    // preview to render.
    const Result<v1::GetThumbnailResponse> rendered = get(jpeg_.text(), 256);
    ASSERT_TRUE(rendered.ok());
    EXPECT_EQ(rendered.value().origin(), v1::THUMBNAIL_ORIGIN_RENDER);
    EXPECT_EQ(rendered.value().render_key(), first.value().render_key());
    settle_renders();
    EXPECT_EQ(events_.now().size(), 1u) << "a rendered thumbnail is not rendered again";
}

// A missing model does not refuse the request. The preview is answered as for other photos, but no
// ThumbnailReady follows, so the client keeps the preview.
TEST_F(Thumbnails, APreviewStandsWhileAModelTheDocumentNeedsIsMissing) {
    const Result<v1::GetThumbnailResponse> answer = get(denoised_.text(), 256);
    ASSERT_TRUE(answer.ok()) << describe_error(answer.error());
    EXPECT_EQ(answer.value().origin(), v1::THUMBNAIL_ORIGIN_EMBEDDED_PREVIEW);
    settle_renders();
    EXPECT_TRUE(events_.now().empty()) << "no render without the model";
}

// Two partial renders are put into the cache, but only the one whose key matches its version's
// current document may be announced. A later request then gets the partial picture and sets off
// the full render.
TEST_F(Thumbnails, PartialRendersOfTheCurrentDocumentAreAnnouncedAgain) {
    // Steps that can fail return a Status out of the lambda and are checked outside. The ASSERT
    // macros return without a value, so they cannot be used in a function that has a result.
    const Status stored = testing::on_host_queue(*host_, [&]() -> Status {
        catalog::ThumbnailCache& cache = *service().thumbnail_cache().value();
        // One opaque pixel is picture enough, since the test looks at keys, levels and origins and
        // not at the image itself.
        const io::Thumbnail picture{.width = 1, .height = 1, .rgba = {10, 20, 30, 255}};
        // One of the current document, one of a document changed since.
        const std::pair<catalog::VersionId, Hash128> partials[] = {
            {jpeg_, key_of(jpeg_)}, {dng_, Hash128{.high = 1, .low = 2}}};
        for (const auto& [version, key] : partials) {
            Result<catalog::ThumbnailImage> image =
                catalog::detail::preview_thumbnail(picture, catalog::ThumbnailLevel::level_1, key,
                                                   catalog::ThumbnailOrigin::partial_render);
            if (!image.ok()) return image.error();
            // The encoded bytes are handed over beside the image record. The histogram test below
            // relies on this: it leaves the record's own bytes empty and passes the PNG
            // separately.
            if (Status put = cache.store(version, image.value(), image.value().bytes); !put.ok()) {
                return put;
            }
        }
        // The DNG's entry has the made-up key {1, 2}, which is not the key of its document, so the
        // refresh has to pass over it and announce the JPEG alone.
        service().refresh_partial_thumbnails();
        return Status();
    });
    ASSERT_TRUE(stored.ok()) << describe_error(stored.error());
    const std::vector<v1::ThumbnailReady> ready = events_.wait_for(1);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].version_id(), jpeg_.text());
    // level_1 is reported by its long edge, 512; level_0 is the 256 level.
    EXPECT_EQ(ready[0].level(), 512u);
    EXPECT_EQ(ready[0].render_key(),
              hash_hex(testing::on_host_queue(*host_, [&] { return key_of(jpeg_); })));
    // Asked again, the partial render is answered and a full render follows.
    const Result<v1::GetThumbnailResponse> answer = get(jpeg_.text(), 512);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value().origin(), v1::THUMBNAIL_ORIGIN_PARTIAL_RENDER);
    // The log keeps earlier events, so 2 is the total: one from the refresh and one from the full
    // render that the request above started.
    EXPECT_EQ(events_.wait_for(2).size(), 2u);
}

// The refusal and the render belong to the same request: with no preview there is nothing to
// answer at once, but the background render is started all the same, and the second request finds
// its result.
TEST_F(Thumbnails, APhotoWithoutPreviewIsRefusedAndThenRendered) {
    const Result<v1::GetThumbnailResponse> refused = get(dng_.text(), 512);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::decode_unsupported);

    // Nothing asks again between the refusal and this wait, so the event can only come from the
    // refused request.
    const std::vector<v1::ThumbnailReady> ready = events_.wait_for(1);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].version_id(), dng_.text());
    EXPECT_EQ(ready[0].level(), 512u);
    const Result<v1::GetThumbnailResponse> rendered = get(dng_.text(), 512);
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    EXPECT_EQ(rendered.value().origin(), v1::THUMBNAIL_ORIGIN_RENDER);
    // The 96 × 64 photo is not enlarged.
    EXPECT_EQ(rendered.value().width(), 96u);
    EXPECT_EQ(rendered.value().height(), 64u);
}

// Whether the library's summary of the version marks its picture as one
// that cannot be decoded.
bool marked_undecodable(Host& host, catalog::VersionId version) {
    // Reads a single page of up to 100 summaries; a version beyond it would end in the failure at
    // the bottom.
    v1::QueryVersionsRequest all;
    all.set_limit(100);
    const Result<v1::QueryVersionsResponse> page = testing::call_for<v1::QueryVersionsResponse>(
        host, "palomir.v1.CatalogService/QueryVersions", all.SerializeAsString());
    EXPECT_TRUE(page.ok()) << describe_error(page.error());
    // The function returns a bool, so ASSERT cannot be used here. The EXPECT above has already
    // recorded the failure, and the return keeps the loop from reading a page that is not there.
    if (!page.ok()) return false;
    for (const v1::VersionSummary& summary : page.value().versions()) {
        if (summary.version_id() == version.text()) return summary.undecodable();
    }
    // Returning false alone would look like "can be decoded", so a version without a summary also
    // fails the test.
    ADD_FAILURE() << "no summary of version " << version.text();
    return false;
}

// The mark follows changes of state, not renders: the first failure sets it and reports it, a
// second failure is silent, and the first success removes it and reports again.
TEST_F(Thumbnails, APictureThatCannotBeDecodedMarksItsPhotoUntilARenderSucceeds) {
    // This log has its own subscription for changed versions, apart from the thumbnail events that
    // events_ collects.
    testing::EventLog versions;
    v1::SubscribeRequest subscribe;
    subscribe.add_types(v1::EVENT_TYPE_VERSIONS_CHANGED);
    host_->call_stream("palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
                       versions.on_message(), [](CallId, const Result<std::string>&) {});
    // Waits for the given number of reports, then counts how often the DNG's id appears in what
    // has arrived. A report about other versions counts for the wait but not for the result.
    const auto changes_of_dng = [&](std::size_t count) {
        std::size_t found = 0;
        for (const v1::VersionsChanged& report : testing::wait_for_payloads(
                 versions, &v1::Event::has_versions_changed, &v1::Event::versions_changed, count)) {
            for (const std::string& id : report.changed()) found += id == dng_.text() ? 1 : 0;
        }
        return found;
    };

    // The DNG has no preview, so its render is the only picture; its bytes
    // are damaged into what no RAW reader takes.
    const fs::path file = pictures_ / "b.dng";
    // The whole file is kept outside the pictures folder, so that it can be put back after the
    // damage.
    fs::copy_file(file, top_ / "whole.dng");
    // The stream is a temporary that closes at the end of this statement, so all 4096 bytes are
    // written before the next request has the file read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    EXPECT_FALSE(get(dng_.text(), 256).ok());
    // The mark is set by the background render, after the refusal has been answered. Waiting for
    // the report first makes the summary below worth reading.
    EXPECT_EQ(changes_of_dng(1), 1u);
    EXPECT_TRUE(marked_undecodable(*host_, dng_));
    EXPECT_FALSE(marked_undecodable(*host_, jpeg_));

    // Failing again tells nothing new.
    EXPECT_FALSE(get(dng_.text(), 512).ok());
    // The first report is already in the log, so waiting for one report would return at once.
    // Settling the renders first gives an unwanted second report the time to show up.
    settle_renders();
    EXPECT_EQ(changes_of_dng(1), 1u);

    // The file whole again: its render succeeds and takes the mark off.
    fs::copy_file(top_ / "whole.dng", file, fs::copy_options::overwrite_existing);
    // Still refused, because nothing is stored yet: this request only starts the render that will
    // succeed.
    EXPECT_FALSE(get(dng_.text(), 256).ok());
    // Two in total: one report for setting the mark, one for taking it off.
    EXPECT_EQ(changes_of_dng(2), 2u);
    EXPECT_FALSE(marked_undecodable(*host_, dng_));
    const Result<v1::GetThumbnailResponse> rendered = get(dng_.text(), 256);
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    EXPECT_EQ(rendered.value().origin(), v1::THUMBNAIL_ORIGIN_RENDER);
}

TEST_F(Thumbnails, AGoneFileIsShownByTheLargestStoredLevel) {
    // A long edge of 5000 fills the 2048 level. Settling makes sure that no render still needs the
    // file when it is removed.
    ASSERT_TRUE(get(jpeg_.text(), 5000).ok());
    settle_renders();
    fs::remove(pictures_ / "a.jpg");
    const Result<v1::GetThumbnailResponse> answer = get(jpeg_.text(), 1);
    ASSERT_TRUE(answer.ok()) << describe_error(answer.error());
    // A long edge of 1 would choose level 256, which was never asked for. With the file gone it
    // cannot be made, so the stored 2048 level stands in.
    EXPECT_EQ(answer.value().level(), 2048u);

    // Nothing stored for the other photo: the file's error.
    fs::remove(pictures_ / "b.dng");
    const Result<v1::GetThumbnailResponse> missing = get(dng_.text(), 1);
    ASSERT_FALSE(missing.ok());
    // With its file in place this photo is refused as decode_unsupported; without it the error
    // speaks of the missing file instead.
    EXPECT_EQ(missing.error().code(), ErrorCode::file_missing);
}

// At most 96 renders are outstanding. After keys 1 to 97 have been asked for, key 1 is forgotten
// and keys 2 to 97 remain, which makes 96.
TEST_F(Thumbnails, The97thRenderStopsTheOldest) {
    // Everything runs in one task on the host queue. Finished renders come back through that
    // queue, so none can leave the outstanding set between the asks and the checks.
    const bool ok = testing::on_host_queue(*host_, [&] {
        catalog::Catalog& open = *service().current_catalog();
        const catalog::Version row = catalog::find_version(open, jpeg_).value();
        const document::EditDocument document = document::document_from_json(row.document).value();
        const fs::path master = detail::master_file_of(open, row.asset).value();
        // Made-up keys that differ in the low half make 97 separate renders of one version and
        // level. With one key they would count as the same render.
        const auto key = [](std::uint64_t i) { return Hash128{.high = 7, .low = i}; };
        for (std::uint64_t i = 1; i <= 97; ++i) {
            service().ask_for_render(jpeg_, catalog::ThumbnailLevel::level_0, key(i), master,
                                     document, {}, false);
        }
        bool expected =
            !service().render_outstanding(jpeg_, catalog::ThumbnailLevel::level_0, key(1));
        // All 96 younger renders must still be there, which shows that exactly one was dropped and
        // not a whole batch.
        for (std::uint64_t i = 2; i <= 97; ++i) {
            expected = expected && service().render_outstanding(
                                       jpeg_, catalog::ThumbnailLevel::level_0, key(i));
        }
        // Asked again, the forgotten render starts anew and pushes out the next oldest.
        service().ask_for_render(jpeg_, catalog::ThumbnailLevel::level_0, key(1), master, document,
                                 {}, false);
        // Key 1 now counts as the youngest and key 2 was the oldest, so the set is 3 to 97 and 1:
        // again 96.
        return expected &&
               service().render_outstanding(jpeg_, catalog::ThumbnailLevel::level_0, key(1)) &&
               !service().render_outstanding(jpeg_, catalog::ThumbnailLevel::level_0, key(2));
    });
    EXPECT_TRUE(ok);
    settle_renders();
}

// A render belongs to the opening of the catalog it was asked in. Its result is neither announced
// nor stored once that catalog has been closed, even if the same file is open again.
TEST_F(Thumbnails, ARenderOfAClosedCatalogIsDropped) {
    // Asking, closing and reopening form one host-queue task, so the render cannot deliver its
    // result before the catalog has changed under it.
    const Result<v1::GetThumbnailResponse> first = testing::on_host_queue(*host_, [&] {
        Result<v1::GetThumbnailResponse> answer =
            service().get_thumbnail(request(jpeg_.text(), 256));
        v1::OpenCatalogRequest reopen;
        // The same file is opened again, so the version exists there too: the result must be
        // dropped for its age and not for lack of a version.
        reopen.set_path((top_ / "Catalog.palomir").string());
        (void)host_->state().close_catalog();
        EXPECT_TRUE(host_->state().open_catalog(reopen).ok());
        return answer;
    });
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value().origin(), v1::THUMBNAIL_ORIGIN_EMBEDDED_PREVIEW);
    settle_renders();
    EXPECT_TRUE(events_.now().empty());
    // The preview is still what the cache holds.
    const Result<v1::GetThumbnailResponse> again = get(jpeg_.text(), 256);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().origin(), v1::THUMBNAIL_ORIGIN_EMBEDDED_PREVIEW);
}

// The two transparent pixels are stored as black. If they were counted, pixels() would be 4 and
// the lowest red bin 3, instead of 2 and 1.
TEST_F(Thumbnails, TheHistogramCountsOpaquePixelsOnly) {
    // A stored 2 × 2 PNG render: white, black, and two transparent pixels.
    const io::Thumbnail picture{
        .width = 2,
        .height = 2,
        .rgba = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    // PNG keeps the alpha channel and the exact values 0 and 255; JPEG has no transparency and
    // could shift the values into neighbouring bins.
    const std::vector<std::uint8_t> png =
        io::encode_thumbnail(picture, io::PictureFormat::png, 1.0F).value();
    const Status stored = testing::on_host_queue(*host_, [&] {
        // With the key of the current document and the origin render, this entry is a finished
        // picture for the service, which answers it as it is.
        catalog::ThumbnailImage image{
            .level = catalog::ThumbnailLevel::level_0,
            .render_key = key_of(jpeg_),
            .origin = catalog::ThumbnailOrigin::render,
            .format = io::PictureFormat::png,
            .width = 2,
            .height = 2,
            .bytes = {},
        };
        const auto bytes = std::as_bytes(std::span(png));
        return service().thumbnail_cache().value()->store(jpeg_, image, bytes);
    });
    ASSERT_TRUE(stored.ok()) << describe_error(stored.error());

    // A long edge of 100 chooses level 256, the level_0 stored above. The last argument asks for
    // the histogram.
    const Result<v1::GetThumbnailResponse> answer = get(jpeg_.text(), 100, true);
    ASSERT_TRUE(answer.ok()) << describe_error(answer.error());
    EXPECT_EQ(answer.value().format(), "png");
    EXPECT_EQ(answer.value().origin(), v1::THUMBNAIL_ORIGIN_RENDER);
    const v1::FrameHistogram& histogram = answer.value().histogram();
    EXPECT_EQ(histogram.pixels(), 2u);
    // The sizes are checked with ASSERT because the reads below index the repeated fields, which
    // must not be read past their end. There is one bin for each 8-bit value.
    ASSERT_EQ(histogram.red_size(), 256);
    ASSERT_EQ(histogram.luminance_size(), 256);
    EXPECT_EQ(histogram.red(0), 1u);
    EXPECT_EQ(histogram.red(255), 1u);
    EXPECT_EQ(histogram.luminance(0), 1u);
    EXPECT_EQ(histogram.luminance(255), 1u);
    ASSERT_EQ(histogram.high_size(), 3);
    ASSERT_EQ(histogram.low_size(), 3);
    // The white pixel is the one count at the high end of each channel, the black pixel the one at
    // the low end.
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(histogram.high(channel), 1u);
        EXPECT_EQ(histogram.low(channel), 1u);
    }
    // Without the flag no histogram is counted.
    EXPECT_FALSE(get(jpeg_.text(), 100).value().has_histogram());
}

// The same call as a line of JSON-RPC. Field names are in the camel case of protobuf's JSON form,
// and enum values are written by name.
TEST_F(Thumbnails, AnswersOverTheCatalogsSocket) {
    socket_test::LineClient client(detail::socket_path_for(top_ / "sockets", catalog_id_));
    ASSERT_TRUE(client.connected());
    // The doubled braces are fmt's way of writing one literal brace. The second request below is
    // not formatted and so has single ones.
    ASSERT_TRUE(client.write_line(fmt::format(
        R"({{"jsonrpc":"2.0","id":1,"method":"palomir.v1.CatalogService/GetThumbnail","params":{{"versionId":"{}","longEdge":257}}}})",
        jpeg_.text())));
    // A missing line becomes an empty text, so the searches below fail with a message.
    const std::string answer = client.read_line().value_or("");
    EXPECT_NE(answer.find(R"("level":512)"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("origin":"THUMBNAIL_ORIGIN_EMBEDDED_PREVIEW")"), std::string::npos)
        << answer;
    ASSERT_TRUE(client.write_line(
        R"({"jsonrpc":"2.0","id":2,"method":"palomir.v1.CatalogService/GetThumbnail","params":{"versionId":"12a","longEdge":257}})"));
    const std::string refused = client.read_line().value_or("");
    EXPECT_NE(refused.find("it is no identifier of a version"), std::string::npos) << refused;
    // The first request started a render, which is left to finish before the test ends.
    settle_renders();
}

// load_thumbnail differs from get_thumbnail for a photo without preview: it waits for the render
// and returns the pixels, but neither announces nor stores them.
TEST_F(Thumbnails, LoadThumbnailRendersAPhotoWithoutPreviewWithoutStoringIt) {
    const Result<io::Thumbnail> loaded = testing::on_host_queue(
        *host_, [&] { return service().load_thumbnail(dng_, catalog::ThumbnailLevel::level_1); });
    ASSERT_TRUE(loaded.ok()) << describe_error(loaded.error());
    EXPECT_EQ(loaded.value().width, 96u);
    EXPECT_EQ(loaded.value().height, 64u);
    // Four bytes a pixel without padding: 96 × 64 × 4 = 24576.
    EXPECT_EQ(loaded.value().rgba.size(), std::size_t{96} * 64 * 4);
    settle_renders();
    EXPECT_TRUE(events_.now().empty());
    // Nothing was stored: the next request still finds no picture.
    const Result<v1::GetThumbnailResponse> answer = get(dng_.text(), 512);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code(), ErrorCode::decode_unsupported);
    // The refused request did start a render, so the test waits for its event before it ends.
    events_.wait_for(1);
}

TEST_F(Thumbnails, LoadThumbnailDecodesTheStoredPicture) {
    const Result<io::Thumbnail> loaded = testing::on_host_queue(
        *host_, [&] { return service().load_thumbnail(jpeg_, catalog::ThumbnailLevel::level_0); });
    ASSERT_TRUE(loaded.ok()) << describe_error(loaded.error());
    EXPECT_EQ(loaded.value().width, 256u);
    // The picture has the shape 3:2, so a width of 256 gives 256 × 2 / 3 = 170.67, about 171. One
    // pixel either way is left to rounding.
    EXPECT_NEAR(loaded.value().height, 171u, 1u);
    EXPECT_TRUE(events_.now().empty()) << "loading announces nothing";
}

// The request is wrong in several ways at once, which shows the order of the checks: first an open
// catalog, then the cache, and only then the arguments.
TEST(ThumbnailsWithoutCache, AreRefusedAfterTheCatalogCheck) {
    const palomir::testing::TempDir dir;
    Host host(HostMode::in_process, HostOptions{});
    v1::GetThumbnailRequest request;
    request.set_version_id("1");
    // A long edge of 0 is refused elsewhere in this file. Here neither error names it, because the
    // earlier checks answer first.
    request.set_long_edge(0);
    const Result<v1::GetThumbnailResponse> closed = testing::call_for<v1::GetThumbnailResponse>(
        host, k_get_thumbnail, request.SerializeAsString());
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().code(), ErrorCode::not_found);

    v1::OpenCatalogRequest open;
    // Only the directory is made canonical, since fs::canonical needs a path that exists and the
    // catalog is yet to be created.
    open.set_path((fs::canonical(dir.path()) / "Catalog.palomir").string());
    open.set_create(true);
    ASSERT_TRUE(testing::call_for<v1::OpenCatalogResponse>(
                    host, "palomir.v1.CatalogService/OpenCatalog", open.SerializeAsString())
                    .ok());
    // The same request once more: with a catalog open, the check for the cache is now the one that
    // refuses.
    const Result<v1::GetThumbnailResponse> uncached = testing::call_for<v1::GetThumbnailResponse>(
        host, k_get_thumbnail, request.SerializeAsString());
    ASSERT_FALSE(uncached.ok());
    EXPECT_EQ(detail_text(uncached.error(), "argument"), "thumbnail_cache");
    EXPECT_EQ(detail_text(uncached.error(), "reason"),
              "the host was started without the directory the thumbnail caches lie in");
}

}  // namespace
}  // namespace palomir::service
