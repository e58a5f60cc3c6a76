// The event hub over the real library: the file check that opening a catalog
// starts reaches every listener, in order, up to its final state.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "scoped_environment.hpp"

namespace palomir::client {
namespace {

using palomir::testing::runUntil;

// What one listener collected, kept apart from the other's so that the two can be compared update
// by update.
struct CheckSeen {
    std::vector<palomir::v1::Event> updates;
    bool finalState = false;
};

// A state that is unspecified or unknown does not count as final, so the reader keeps waiting
// after it.
bool isFinal(palomir::v1::JobState state) {
    return state == palomir::v1::JOB_STATE_SUCCEEDED || state == palomir::v1::JOB_STATE_FAILED ||
           state == palomir::v1::JOB_STATE_CANCELLED;
}

// Stops after the first check_files update with a final state. An error or the end of the stream
// also stops it, but leaves finalState false, so the test's wait then fails instead of passing on
// a partial list.
Task<> readChecks(Stream<palomir::v1::Event>* stream, CheckSeen* seen) {
    while (!seen->finalState) {
        Result<std::optional<palomir::v1::Event>> next = co_await stream->next();
        if (!next.ok() || !next.value()) co_return;
        const palomir::v1::Event& event = *next.value();
        if (!event.has_job_updated() || event.job_updated().job().type() != "check_files") continue;
        seen->updates.push_back(event);
        seen->finalState = isFinal(event.job_updated().job().state());
    }
}

// Client and path are taken by value, so the coroutine keeps its own copies while it is suspended;
// the test passes temporaries for both.
Task<> openCatalog(CatalogServiceClient catalogs, std::string path,
                   std::optional<Result<palomir::v1::OpenCatalogResponse>>* answer) {
    palomir::v1::OpenCatalogRequest request;
    request.set_path(path);
    request.set_create(true);
    Result<palomir::v1::OpenCatalogResponse> result = co_await catalogs.openCatalog(request);
    // Filled for a failed call too: the wait for an answer then ends and the check after it can
    // print the error.
    answer->emplace(std::move(result));
}

TEST(EventHubRealTest, TwoListenersBothReceiveTheFileCheckOfAnOpenedCatalogInOrder) {
    QTemporaryDir home;
    palomir::testing::ScopedEnvironment environment;
    // Set before the host is created, so that a path the library derives from HOME points into the
    // temporary folder.
    environment.set("HOME", home.path().toLocal8Bit());
    PalomirHostOptions options;
    options.home = QUrl::fromLocalFile(home.path());
    auto created = PalomirHost::create(linkedBackend(), options);
    ASSERT_TRUE(created.ok()) << created.error().message;
    const std::shared_ptr<PalomirHost> host = created.value();
    EventHub hub(host);
    // Both listeners register before the catalog is opened. A listener gets only events handed out
    // after it registered, so a later one could miss the check's first updates.
    Stream<palomir::v1::Event> first = hub.events();
    Stream<palomir::v1::Event> second = hub.events();
    TaskScope scope;
    CheckSeen seenFirst;
    CheckSeen seenSecond;
    scope.start(readChecks(&first, &seenFirst));
    scope.start(readChecks(&second, &seenSecond));

    std::optional<Result<palomir::v1::OpenCatalogResponse>> opened;
    scope.start(openCatalog(CatalogServiceClient(host),
                            home.filePath(QStringLiteral("Library.palomircatalog")).toStdString(),
                            &opened));
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(opened->ok()) << opened->error().message;
    ASSERT_TRUE(runUntil([&] { return seenFirst.finalState && seenSecond.finalState; }));

    // The loop below indexes both lists with the same i, so a difference in length has to end the
    // test here.
    ASSERT_EQ(seenFirst.updates.size(), seenSecond.updates.size());
    for (std::size_t i = 0; i < seenFirst.updates.size(); ++i) {
        // Compared as bytes, since generated protobuf messages have no equality operator.
        EXPECT_EQ(seenFirst.updates[i].SerializeAsString(),
                  seenSecond.updates[i].SerializeAsString());
        if (i > 0) {
            // Strictly greater rules out both a repeated and a swapped update. Gaps are fine,
            // because readChecks skips the events of other jobs.
            EXPECT_GT(seenFirst.updates[i].sequence(), seenFirst.updates[i - 1].sequence());
        }
    }
    hub.stop();
    host->close();
}

}  // namespace
}  // namespace palomir::client
