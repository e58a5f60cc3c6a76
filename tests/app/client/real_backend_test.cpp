// The test helper's real Backend: it starts in the helper's private folders,
// and the DNGs it writes are imported by the real library.

#include "real_backend.hpp"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <chrono>
#include <filesystem>
#include <optional>

#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {
namespace {

using palomir::testing::runUntil;

// The parameters are taken by value so that the coroutine's own frame holds them while it is
// suspended; a reference could dangle by then. The answer is only pointed to, so it must outlive
// the task.
Task<> startImport(std::shared_ptr<PalomirHost> host, std::string folder,
                   std::optional<Result<palomir::v1::StartImportResponse>>* answer) {
    palomir::v1::StartImportRequest request;
    request.set_folder(folder);
    request.set_actor(palomir::v1::ACTOR_USER);
    Result<palomir::v1::StartImportResponse> result =
        co_await CatalogServiceClient(host).startImport(request);
    // Filling the optional is the signal the test waits for, whether the call succeeded or failed.
    answer->emplace(std::move(result));
}

Task<> countVersions(std::shared_ptr<PalomirHost> host,
                     std::optional<Result<palomir::v1::CountVersionsResponse>>* answer) {
    const palomir::v1::CountVersionsRequest request;
    Result<palomir::v1::CountVersionsResponse> result =
        co_await CatalogServiceClient(host).countVersions(request);
    answer->emplace(std::move(result));
}

TEST(RealBackendTest, StartsInPrivateFoldersAndItsDngsImport) {
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    const bool ready = real.start();
    const std::optional<Backend::Failure>& failure = real.backend().state().failure;
    // A start can miss its time without having failed, so the message must cope with an empty
    // failure.
    ASSERT_TRUE(ready) << (failure ? failure->error.message : std::string("still starting"));
    EXPECT_TRUE(std::filesystem::exists(real.data() / "Palomir/Catalogs/Library.palomircatalog"));
    ASSERT_TRUE(real.writeDng("first.dng").has_value());
    // The second photo has a different colour filter pattern, so the import has to take both kinds
    // to reach a count of two.
    palomir::testing::MosaicDng xtrans;
    xtrans.cfa = palomir::testing::xtrans();
    ASSERT_TRUE(real.writeDng("second.dng", xtrans).has_value());

    TaskScope scope;
    std::optional<Result<palomir::v1::StartImportResponse>> started;
    scope.start(startImport(real.host(), real.photos().string(), &started));
    ASSERT_TRUE(runUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(started->ok()) << started->error().message;

    // The import is a job: count until both photos are in, for a generous while.
    std::int64_t count = -1;
    // Ends the loop if the import stalls; the check after it then fails and shows the last count.
    QDeadlineTimer deadline(std::chrono::minutes(1));
    while (count != 2 && !deadline.hasExpired()) {
        std::optional<Result<palomir::v1::CountVersionsResponse>> counted;
        scope.start(countVersions(real.host(), &counted));
        ASSERT_TRUE(runUntil([&] { return counted.has_value(); }));
        ASSERT_TRUE(counted->ok()) << counted->error().message;
        count = counted->value().count();
        // A condition that is never true makes this a pause of 50 ms that keeps the event loop
        // running, which a plain sleep would not.
        if (count != 2) runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace palomir::client
