// The queries the filter builds, sent to the real backend library (loaded as the
// application loads it) on an empty catalog: every source is a query the catalog
// accepts, for a listing and for a count.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "backend_library.hpp"
#include "palomir/client/host_options.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/palomir_backend.h"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/error_code.pb.h"

namespace palomir::library {
namespace {

// One call's answer, copied on the host thread and awaited here.
struct Answer {
    // Guards failedAndBytes, which the callback writes on the host's thread while ask tests it
    // here.
    std::mutex lock;
    std::condition_variable arrived;
    // Empty until the callback has run. The bool is true for a failed call, and the string then
    // holds the bytes of an error instead of a response.
    std::optional<std::pair<bool, std::string>> failedAndBytes;
};

// The response bytes, or the backend's error.
std::pair<bool, std::string> ask(palomir_host* host, const char* method,
                                 const google::protobuf::Message& request) {
    // A local that lives until ask returns, so the pointer handed to the call stays valid until
    // the answer has come.
    const std::string bytes = request.SerializeAsString();
    Answer answer;
    palomir::testing::backend().call(
        host, method, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
        [](void* user, std::uint64_t, std::int32_t failed, const std::uint8_t* data,
           std::size_t length) {
            // The lambda captures nothing, because only then does it convert to a plain C function
            // pointer; the Answer travels through the user pointer instead.
            auto* into = static_cast<Answer*>(user);
            const std::lock_guard<std::mutex> hold(into->lock);
            // A null pointer becomes an empty string, since building a std::string from null with
            // a length is undefined.
            into->failedAndBytes.emplace(
                failed != 0, data == nullptr
                                 ? std::string()
                                 : std::string(reinterpret_cast<const char*>(data), length));
            // Notified with the lock still held: ask cannot wake, return and destroy the Answer
            // while this call is still using its condition variable.
            into->arrived.notify_one();
        },
        &answer);
    std::unique_lock<std::mutex> hold(answer.lock);
    // The predicate is tested before the first wait, so an answer that came before this line is
    // not missed, and a spurious wakeup goes back to waiting. The result is false only if 120
    // seconds pass with no answer.
    const bool came = answer.arrived.wait_for(hold, std::chrono::seconds(120),
                                              [&] { return answer.failedAndBytes.has_value(); });
    if (!came) {
        std::fprintf(stderr, "%s did not answer\n", method);
        std::abort();  // the host still holds &answer
    }
    // The optional is known to be filled here, and the pair is copied out before the lock and the
    // Answer go.
    return *answer.failedAndBytes;
}

// Only the source is set; whatever else the query holds comes from the defaults of LibraryFilter.
LibraryFilter withDefaults(LibrarySource source) {
    LibraryFilter filter;
    filter.source = std::move(source);
    return filter;
}

// Sets a narrowing of each kind at once, so that one query carries them all together with the
// source.
LibraryFilter everyNarrowing(LibrarySource source) {
    LibraryFilter filter;
    filter.source = std::move(source);
    filter.flags = FlagFilter::picked;
    filter.files = FileFilter::raw;
    filter.minimumRating = 2;
    // Blanks before the word and a tab after it, so the query is built from text as a user might
    // leave it.
    filter.text = QStringLiteral("  fjord\t");
    filter.sort = LibrarySort::editTime;
    filter.descending = true;
    filter.area = palomir::map::GeoBox{59.5, 5.25, 61.0, 7.75};
    // The whole of 2024-06-01 on the camera clock: 1717200000 is 00:00:00, and 86399 seconds
    // later, 1717286399, is 23:59:59.
    filter.clock = ClockSpan{1717200000, 1717286399, TimeUnit::day};
    return filter;
}

// Five sources, two filters each and three queries for each filter make 30 queries. Each goes out
// once as a listing and once as a count, so the host answers 60 calls after the catalog is opened.
TEST(BackendQueries, TheCatalogAcceptsTheQueryOfEverySource) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    palomir::client::PalomirHostOptions options;
    options.home = QUrl::fromLocalFile(home.path());
    std::uint8_t* error = nullptr;
    std::size_t errorLength = 0;
    // The lambda's result, the new host, is passed back through withCOptions. When creation fails,
    // error and errorLength describe why, and the assertion below decodes them; its message is
    // built only if it fails.
    palomir_host* host = palomir::client::withCOptions(options, [&](const palomir_host_options* c) {
        return palomir::testing::backend().host_create(c, &error, &errorLength);
    });
    ASSERT_NE(host, nullptr)
        << palomir::client::PalomirError::fromBytes(error, errorLength).message;

    palomir::v1::OpenCatalogRequest open;
    open.set_path(home.filePath(QStringLiteral("Photos.palomir")).toStdString());
    // The temporary folder holds no catalog yet, so opening has to create one. This must come
    // before the queries, which are asked of the open catalog.
    open.set_create(true);
    const auto [openFailed, opened] = ask(host, "palomir.v1.CatalogService/OpenCatalog", open);
    ASSERT_FALSE(openFailed) << palomir::client::PalomirError::fromBytes(opened).message;

    // The folder source names the temporary folder itself: it exists on disk, but the new catalog
    // has no record of it.
    const LibrarySource sources[] = {LibrarySource::all(), LibrarySource::missing(),
                                     LibrarySource::folder(home.path()),
                                     LibrarySource::camera(QStringLiteral("X-T5")),
                                     LibrarySource::tag(QStringLiteral("Fjords"))};
    for (const LibrarySource& source : sources) {
        for (const LibraryFilter& filter : {withDefaults(source), everyNarrowing(source)}) {
            // The filter's own query and the two its lenses ask for, since each is built by a call
            // of its own and could be refused alone.
            for (const palomir::v1::Query& query :
                 {filter.query(), filter.lensQuery(LibraryLens::Kind::map),
                  filter.lensQuery(LibraryLens::Kind::timeline)}) {
                // Put into each failure message below, because the line number alone would not
                // tell which of the 30 queries failed.
                const std::string name = query.ShortDebugString();
                palomir::v1::QueryVersionsRequest listing;
                *listing.mutable_query() = query;
                listing.set_limit(10);
                const auto [listFailed, listed] =
                    ask(host, "palomir.v1.CatalogService/QueryVersions", listing);
                palomir::v1::CountVersionsRequest counting;
                *counting.mutable_query() = query;
                const auto [countFailed, counted] =
                    ask(host, "palomir.v1.CatalogService/CountVersions", counting);

                if (source.kind() == LibrarySource::Case::folder) {
                    // An empty catalog knows no folder: the query is read and the
                    // folder looked up, which is as far as an accepted query goes.
                    ASSERT_TRUE(listFailed) << name;
                    // The code is compared, not just the failure: a query refused for its form
                    // would fail too, but any code other than NOT_FOUND fails the test.
                    EXPECT_EQ(palomir::client::PalomirError::fromBytes(listed).code,
                              palomir::v1::ERROR_CODE_NOT_FOUND)
                        << name;
                    // Asserted before the bytes are decoded, because after a success they would be
                    // a response and not an error.
                    ASSERT_TRUE(countFailed) << name;
                    EXPECT_EQ(palomir::client::PalomirError::fromBytes(counted).code,
                              palomir::v1::ERROR_CODE_NOT_FOUND)
                        << name;
                    // Both answers hold error bytes here, so the response checks below do not
                    // apply.
                    continue;
                }
                ASSERT_FALSE(listFailed)
                    << name << ": " << palomir::client::PalomirError::fromBytes(listed).message;
                palomir::v1::QueryVersionsResponse page;
                // A message with no field set takes zero bytes, and zero bytes parse. An empty
                // listing may therefore arrive as the empty string that ask makes of null data.
                EXPECT_TRUE(page.ParseFromString(listed)) << name;
                EXPECT_EQ(page.versions_size(), 0) << name;
                ASSERT_FALSE(countFailed)
                    << name << ": " << palomir::client::PalomirError::fromBytes(counted).message;
                palomir::v1::CountVersionsResponse count;
                EXPECT_TRUE(count.ParseFromString(counted)) << name;
                EXPECT_EQ(count.count(), 0) << name;
            }
        }
    }
    // The host goes before the temporary folder that holds its catalog, which is removed when home
    // leaves scope.
    palomir::testing::backend().host_destroy(host);
}

}  // namespace
}  // namespace palomir::library
