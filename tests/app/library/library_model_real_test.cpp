// The library model over the real library: 900 small JPEGs the test writes
// in two folders, imported into a private catalog. The first page holds 400,
// the count 900 and paging brings the rest; a folder filter shows one
// folder's photos; a rating and a flag are stored and read back after a
// reload; the sidebar counts them.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/v1/event.pb.h"
#include "real_backend.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;

// Runs one long scenario against a real backend: write pictures, import them, then page, filter,
// mark and reload through a LibraryModel. Two coroutines in a task scope bridge the asynchronous
// side, one gathering events in a shared vector and one storing the import's start result in a
// shared optional, and the test polls both with runUntil. The events are followed before the
// import starts, so that its final event cannot be missed. The model is built only after the
// import has succeeded, so its first load already sees all the photos.
client::Task<> collectEvents(client::Stream<palomir::v1::Event>* stream,
                             std::shared_ptr<std::vector<palomir::v1::Event>> seen) {
    for (;;) {
        client::Result<std::optional<palomir::v1::Event>> next = co_await stream->next();
        // A failed read and an ended stream, which yields an empty optional, both finish the
        // reader.
        if (!next.ok() || !next.value()) co_return;
        seen->push_back(std::move(*next.value()));
    }
}

// The host, the folder and the result slot are taken by value, so the coroutine keeps its own
// copies across the wait and does not depend on the caller's temporaries.
client::Task<> startImportOf(
    std::shared_ptr<client::PalomirHost> host, std::string folder,
    std::shared_ptr<std::optional<client::Result<palomir::v1::StartImportResponse>>> into) {
    palomir::v1::StartImportRequest request;
    request.set_folder(folder);
    request.set_include_subfolders(true);
    request.set_pair_raw_and_jpeg(true);
    request.set_actor(palomir::v1::ACTOR_USER);
    const client::CatalogServiceClient catalog(std::move(host));
    client::Result<palomir::v1::StartImportResponse> result = co_await catalog.startImport(request);
    // Filling the slot is the signal the test waits for; it happens for a refused import too, so
    // the caller has to look at ok() next.
    into->emplace(std::move(result));
}

TEST(LibraryModelRealTest, PagesFoldersRatingsFlagsAndCountsOfNineHundredImportedPhotos) {
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    ASSERT_TRUE(real.start());
    auto events = std::make_shared<std::vector<palomir::v1::Event>>();
    client::Stream<palomir::v1::Event> stream = real.backend().events()->events();
    // After the stream: its reader goes first.
    client::TaskScope scope;
    scope.start(collectEvents(&stream, events));

    const QDir photos(QString::fromStdString(real.photos().string()));
    std::vector<std::string> folders;
    for (const char* name : {"harbour", "hills"}) {
        ASSERT_TRUE(photos.mkpath(QString::fromLatin1(name)));
        folders.push_back(photos.filePath(QString::fromLatin1(name)).toStdString());
    }
    for (int i = 0; i < 900; ++i) {
        // Every picture differs, so none is taken for a duplicate.
        QImage image(48, 32, QImage::Format_RGB32);
        // The red value runs through 0 to 255 and the green one rises by 60 after each 256
        // pictures. Picture 300 gets red 44 and green 60; the last, 899, gets green 180, still
        // within range.
        image.fill(qRgb(i % 256, (i / 256) * 60, 128));
        image.setPixel(i % 48, 0, qRgb(255, 255, 255));
        // Even numbers go to harbour and odd ones to hills, which gives the 450 photos per folder
        // expected below.
        const QString folder = QString::fromStdString(folders[std::size_t(i % 2)]);
        ASSERT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("%1.jpg").arg(i)), "JPEG", 90));
    }
    auto started =
        std::make_shared<std::optional<client::Result<palomir::v1::StartImportResponse>>>();
    scope.start(startImportOf(real.host(), real.photos().string(), started));
    ASSERT_TRUE(runUntil([&] { return started->has_value(); }));
    ASSERT_TRUE((*started)->ok()) << (*started)->error().message;
    const std::string job = (*started)->value().job_id();
    // The start's answer only says that the job exists. The photos are complete once the event
    // stream reports this very job as succeeded, so events of other jobs are passed over.
    ASSERT_TRUE(runUntil(
        [&] {
            for (const palomir::v1::Event& event : *events) {
                if (event.has_job_updated() && event.job_updated().job().job_id() == job &&
                    event.job_updated().job().state() == palomir::v1::JOB_STATE_SUCCEEDED) {
                    return true;
                }
            }
            return false;
        },
        5min));

    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    auto model = std::make_unique<LibraryModel>(
        real.host(), *real.backend().events(), preferences,
        QUrl::fromLocalFile(QDir::homePath() + "/Pictures/Palomir/Copies"), clock);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
    EXPECT_EQ(model->pages().photos().size(), 400u);
    EXPECT_EQ(model->pages().total(), 900);
    // No cursor means no further page. From 400 photos this takes two rounds, to 800 and then to
    // 900.
    while (!model->pages().cursor().empty()) {
        const std::size_t loaded = model->pages().photos().size();
        // The index of the last loaded photo is as near the end as a view can get, so it has to
        // trigger the next page.
        model->loadMoreIfNeeded(qsizetype(loaded) - 1);
        ASSERT_TRUE(runUntil([&] { return !model->pages().isLoadingMore(); }, 2min));
        // Each round must add photos; this also keeps the loop from running forever on a cursor
        // that never ends.
        ASSERT_GT(model->pages().photos().size(), loaded);
    }
    // A set of ids shows what the size alone would hide: a photo repeated on two pages while
    // another is left out.
    std::set<std::string> ids;
    for (const auto& photo : model->pages().photos()) ids.insert(photo.version_id());
    EXPECT_EQ(ids.size(), 900u);

    // The sidebar's numbers load apart from the pages, so they get a wait of their own.
    ASSERT_TRUE(runUntil([&] { return model->sources().total == 900; }, 2min));
    std::map<std::string, std::int64_t> folderCounts;
    for (const auto& folder : model->sources().folders)
        folderCounts[folder.path()] = folder.versions();
    EXPECT_EQ(folderCounts[folders[0]], 450);
    EXPECT_EQ(folderCounts[folders[1]], 450);
    EXPECT_EQ(model->sources().picked, 0);

    LibraryFilter harbour = model->filter();
    harbour.source = LibrarySource::folder(QString::fromStdString(folders[0]));
    model->setFilter(harbour);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
    EXPECT_EQ(model->pages().total(), 450);
    EXPECT_EQ(model->pages().photos().size(), 400u);

    // The id is copied out, because the reload replaces the vector this photo lives in.
    const QString rated = QString::fromStdString(model->pages().photos()[3].version_id());
    model->marks().setRating(3, rated);
    model->marks().setFlag(palomir::v1::FLAG_PICKED, rated);
    // The stored flag reloads the sidebar's counts.
    ASSERT_TRUE(runUntil([&] { return model->sources().picked == 1; }, 2min));
    // Reloading without keeping the loaded photos replaces the values shown early by the marks
    // with the ones the catalog stored.
    model->reload(false);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
    // Looks the photo up by its id, so the test does not depend on it coming back at index 3.
    const auto found =
        std::find_if(model->pages().photos().begin(), model->pages().photos().end(),
                     [&](const auto& photo) { return photo.version_id() == rated.toStdString(); });
    ASSERT_NE(found, model->pages().photos().end());
    EXPECT_EQ(found->rating(), 3u);
    EXPECT_EQ(found->flag(), palomir::v1::FLAG_PICKED);
    EXPECT_FALSE(model->failure().has_value());
    model.reset();
}

}  // namespace
}  // namespace palomir::library
