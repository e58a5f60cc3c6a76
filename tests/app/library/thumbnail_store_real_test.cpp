// The thumbnail store over the real library: JPEGs the test writes, imported
// into a private catalog, give thumbnails at two levels; after an exposure of
// +2 EV is committed, the render of the new edit is announced, and once the
// version is invalidated the store brings the brighter render.

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/thumbnail_store.hpp"
#include "palomir/v1/event.pb.h"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;

// The parameters are taken by value, so the coroutine holds its own reference to the holder: a
// task that ends after its caller has stopped waiting still writes into memory that exists.
client::Task<> settleThumbnail(client::Task<ThumbnailResult> task,
                               std::shared_ptr<std::optional<ThumbnailResult>> into) {
    ThumbnailResult result = co_await std::move(task);
    into->emplace(std::move(result));
}

// Ends on a failed result as well as on an empty one, which marks the end of the stream. Events
// are appended in the order they arrive, so the last match in the list is the newest. The stream
// is a plain pointer and has to outlive this task.
client::Task<> collect(client::Stream<palomir::v1::Event>* stream,
                       std::shared_ptr<std::vector<palomir::v1::Event>> seen) {
    for (;;) {
        client::Result<std::optional<palomir::v1::Event>> next = co_await stream->next();
        if (!next.ok() || !next.value()) co_return;
        seen->push_back(std::move(*next.value()));
    }
}

// The mean of qGray over all pixels, from 0 to 255. The image must have pixels, because the sum is
// divided by their number.
double meanGrey(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    }
    return sum / (double(image.width()) * image.height());
}

// Turns the asynchronous library into straight-line test steps: tasks start in scope_, and
// runUntil turns the event loop until their result is there. The event list fills in the
// background while the test waits for other things.
class ThumbnailStoreRealTest : public ::testing::Test {
  protected:
    template <typename T>
    client::Result<T> finish(client::Call<T> call) {
        return real_library::finish(scope_, std::move(call));
    }

    ThumbnailResult thumbnail(ThumbnailStore& store, const std::string& version,
                              std::uint32_t size) {
        auto into = std::make_shared<std::optional<ThumbnailResult>>();
        scope_.start(settleThumbnail(store.thumbnail(version, size, real_.host()), into));
        EXPECT_TRUE(runUntil([&] { return into->has_value(); }, 2min));
        // EXPECT_TRUE does not leave the function, so a wait that ran out must not reach the
        // dereference below. The made-up failure lets the caller's own ASSERT on ok() stop the
        // test.
        if (!into->has_value())
            return ThumbnailResult(ThumbnailFailure(client::PalomirError(4, "late")));
        return std::move(**into);
    }

    // The render keys of the version's ThumbnailReady events at the level.
    std::vector<std::string> readyKeys(const std::string& version, std::uint32_t level) const {
        // Keeps the order of the events, so back() is the key announced last, and a render
        // announced twice appears twice.
        std::vector<std::string> keys;
        for (const palomir::v1::Event& event : *events_) {
            if (event.has_thumbnail_ready() && event.thumbnail_ready().version_id() == version &&
                event.thumbnail_ready().level() == level) {
                keys.push_back(event.thumbnail_ready().render_key());
            }
        }
        return keys;
    }

    palomir::testing::RealBackend real_{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    std::shared_ptr<std::vector<palomir::v1::Event>> events_ =
        std::make_shared<std::vector<palomir::v1::Event>>();
    std::optional<client::Stream<palomir::v1::Event>> stream_;
    // Declared last and therefore destroyed first, while the stream, the event list and the
    // backend that its tasks use still exist.
    client::TaskScope scope_;
};

TEST_F(ThumbnailStoreRealTest, ImportedJpegsGiveTwoLevelsAndACommittedEditBringsABrighterRender) {
    ASSERT_TRUE(real_.start());
    stream_.emplace(real_.backend().events()->events());
    // Collecting starts before the import, so that the job's updates and the first renders are not
    // missed.
    scope_.start(collect(&*stream_, events_));

    // Two mid-grey pictures with gentle ramps, 640 × 427, the second a little
    // lighter (the catalog keeps one of two equal files).
    std::vector<std::string> files;
    int lift = 0;
    for (const char* name : {"first.jpg", "second.jpg"}) {
        QImage image(640, 427, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The ramp adds 0 to 39 from left to right (639 * 40 / 640 is 39 in whole
                // numbers): the first picture runs from 90 to 129, the second from 100 to 139.
                // That leaves room above for a brighter render.
                const int value = 90 + lift + x * 40 / image.width();
                image.setPixel(x, y, qRgb(value, value, value));
            }
        }
        const std::string path = (real_.photos() / name).string();
        ASSERT_TRUE(image.save(QString::fromStdString(path), "JPEG", 92));
        files.push_back(path);
        lift += 10;
    }
    const client::CatalogServiceClient catalog(real_.host());
    palomir::v1::StartImportRequest import;
    import.set_folder(real_.photos().string());
    for (const std::string& file : files) import.add_files(file);
    import.set_pair_raw_and_jpeg(true);
    import.set_actor(palomir::v1::ACTOR_USER);
    client::Result<palomir::v1::StartImportResponse> started = finish(catalog.startImport(import));
    ASSERT_TRUE(started.ok()) << started.error().message;
    ASSERT_TRUE(runUntil(
        [&] {
            for (const palomir::v1::Event& event : *events_) {
                // Matches the id of this import and accepts success alone. A job that ends in
                // another way lets the two minutes run out and fails the test.
                if (!event.has_job_updated()) continue;
                const palomir::v1::Job& job = event.job_updated().job();
                if (job.job_id() == started->job_id() &&
                    job.state() == palomir::v1::JOB_STATE_SUCCEEDED)
                    return true;
            }
            return false;
        },
        2min));
    palomir::v1::QueryVersionsRequest query;
    query.set_limit(10);
    client::Result<palomir::v1::QueryVersionsResponse> versions =
        finish(catalog.queryVersions(query));
    ASSERT_TRUE(versions.ok()) << versions.error().message;
    ASSERT_EQ(versions->versions_size(), 2);
    const std::string version = versions->versions(0).version_id();

    ThumbnailStore store;
    const ThumbnailResult first = thumbnail(store, version, 200);
    ASSERT_TRUE(first.ok());
    // A size of 200 asks for level 256, and the 640-pixel picture is large enough to fill it.
    EXPECT_EQ(std::max(first->image.width(), first->image.height()), 256);
    const ThumbnailResult large = thumbnail(store, version, 1000);
    ASSERT_TRUE(large.ok());
    // A size of 1000 asks for level 1024, more than the 640 pixels of the picture, so the test
    // only requires it to be larger than the small level.
    EXPECT_GT(std::max(large->image.width(), large->image.height()), 256);
    // The first answers start renders of the stored edit.
    ASSERT_TRUE(runUntil([&] { return !readyKeys(version, 256).empty(); }, 2min));
    // Remembered to tell the renders apart: a later key that differs from this one belongs to the
    // changed edit.
    const std::string unedited = readyKeys(version, 256).back();

    client::Result<palomir::v1::ApplyOperationsResponse> applied =
        real_library::commitExposure(scope_, real_.host(), version, 2.0);
    ASSERT_TRUE(applied.ok()) << applied.error().message;

    // As the library reacts to the commit: forget, and ask again, which starts
    // the render of the new edit.
    store.invalidate(version);
    // Only success is checked here, as this answer may come before the new render exists. The
    // request matters because it starts that render.
    const ThumbnailResult interim = thumbnail(store, version, 200);
    ASSERT_TRUE(interim.ok());
    ASSERT_TRUE(runUntil(
        [&] {
            const std::vector<std::string> keys = readyKeys(version, 256);
            return !keys.empty() && keys.back() != unedited;
        },
        2min));
    // The interim answer may have been cached since the last invalidation. Without this second one
    // the next request could be a hit and return it again.
    store.invalidate(version);
    const ThumbnailResult rendered = thumbnail(store, version, 200);
    ASSERT_TRUE(rendered.ok());
    EXPECT_TRUE(rendered->isRender);
    // +2 EV is four times the light, so the mean rises well beyond the margin of 20, which small
    // differences between a preview and a render should not reach.
    EXPECT_GT(meanGrey(rendered->image), meanGrey(first->image) + 20);
}

}  // namespace
}  // namespace palomir::library
