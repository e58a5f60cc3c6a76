// The host handle over the real library, with the test's private folders.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/error_code.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/system_service.pb.h"
#include "scoped_environment.hpp"

namespace palomir::client {
namespace {

using palomir::testing::runUntil;
using Info = palomir::v1::GetInfoResponse;

// Runs a PalomirHost made from linkedBackend() through single calls, an event stream and catalog
// deletion, before and after close(). The coroutines await the library and put what they get into
// a variable owned by the code that started them in a TaskScope; that code then waits with
// runUntil until the variable shows a result. A test reads the result after the wait, since the
// coroutine may still be suspended when start returns. The host is taken by value, so the
// coroutine keeps its own share of it across the co_await.
Task<> getInfo(std::shared_ptr<PalomirHost> host, std::optional<Result<Info>>* answer) {
    Result<Info> result = co_await host->call<Info>("palomir.v1.SystemService/GetInfo",
                                                    palomir::v1::GetInfoRequest());
    answer->emplace(std::move(result));
}

// Turns the coroutine into a blocking call. It uses EXPECT because gtest's ASSERT macros return
// without a value and do not compile in a function that returns one. If the wait fails, the
// optional comes back empty, so callers check it before they read the Result inside.
std::optional<Result<Info>> callAndWait(const std::shared_ptr<PalomirHost>& host) {
    TaskScope scope;
    std::optional<Result<Info>> answer;
    scope.start(getInfo(host, &answer));
    EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
    return answer;
}

TEST(RealHost, AnswersGetInfoAndFailsEveryCallAfterClose) {
    PalomirHostOptions options;
    // A kernel library that does not exist does not stop the host.
    options.kernelLibrary =
        QUrl::fromLocalFile(QStringLiteral("/nonexistent/libpalomir_kernels.so"));
    auto created = PalomirHost::create(linkedBackend(), options);
    ASSERT_TRUE(created.ok()) << created.error().message;
    const std::shared_ptr<PalomirHost> host = created.value();

    const auto info = callAndWait(host);
    ASSERT_TRUE(info && info->ok());
    EXPECT_EQ(info->value().api_package(), "palomir.v1");
    EXPECT_EQ(info->value().host_mode(), palomir::v1::HOST_MODE_IN_PROCESS);

    host->close();
    // The handle is still a valid object after close(), so the same helper can call through it.
    // The call has to end with the hostClosed() error; a call that stayed pending would fail the
    // wait.
    const auto closed = callAndWait(host);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->error(), PalomirError::hostClosed());
}

// Filled by readStates and polled by the test. The order of seen is the order of arrival, which is
// what makes front() the first state and back() the last one.
struct States {
    std::vector<palomir::v1::HostState> seen;
    bool ended = false;
};

// Reads until the stream gives no more values. A failed Result and an empty optional both set
// ended, so the test learns that reading stopped but not which of the two stopped it.
Task<> readStates(Stream<palomir::v1::SubscribeResponse>* stream, States* states) {
    for (;;) {
        Result<std::optional<palomir::v1::SubscribeResponse>> next = co_await stream->next();
        if (!next.ok() || !next.value().has_value()) {
            states->ended = true;
            co_return;
        }
        // The event's kind is not checked here; that relies on the request subscribing to
        // EVENT_TYPE_HOST_STATE_CHANGED alone.
        states->seen.push_back(next.value()->event().host_state_changed().state());
    }
}

TEST(RealHost, HostStateEventsRunUntilClose) {
    auto host = PalomirHost::create(linkedBackend(), PalomirHostOptions()).value();
    palomir::v1::SubscribeRequest request;
    request.add_types(palomir::v1::EVENT_TYPE_HOST_STATE_CHANGED);
    auto stream =
        host->stream<palomir::v1::SubscribeResponse>("palomir.v1.EventService/Subscribe", request);
    TaskScope scope;
    States states;
    scope.start(readStates(&stream, &states));
    // The first event must be in before close() is called, otherwise the running state might not
    // be what arrives first.
    ASSERT_TRUE(runUntil([&] { return !states.seen.empty(); }));
    EXPECT_EQ(states.seen.front(), palomir::v1::HOST_STATE_RUNNING);
    host->close();
    // back() is the final state only once reading has ended. A run with the states RUNNING,
    // STOPPING passes both checks.
    ASSERT_TRUE(runUntil([&] { return states.ended; }));
    EXPECT_EQ(states.seen.back(), palomir::v1::HOST_STATE_STOPPING);
}

// The same pattern as getInfo for a call of any response type. The call is moved into the
// coroutine's own parameter, so it lives as long as the coroutine does, and awaiting it as an
// rvalue uses it up.
template <typename Response>
Task<> awaitHostCall(Call<Response> call, std::optional<Result<Response>>* answer) {
    Result<Response> result = co_await std::move(call);
    answer->emplace(std::move(result));
}

// Response is deduced from the call, so callers name the type once, in host->call. As with
// callAndWait, an empty optional means the wait failed.
template <typename Response>
std::optional<Result<Response>> waitForHost(Call<Response> call) {
    TaskScope scope;
    std::optional<Result<Response>> answer;
    scope.start(awaitHostCall(std::move(call), &answer));
    EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
    return answer;
}

TEST(RealHost, DeletingACatalogWithTheHomeRemovesItsThumbnailsUnlessItIsOpen) {
    QTemporaryDir home;
    // Locals are destroyed in reverse order: the test lets go of its host first, then HOME is put
    // back, then the temporary folder is removed. HOME is also set before the host is created.
    palomir::testing::ScopedEnvironment environment;
    environment.set("HOME", home.path().toLocal8Bit());
    const QUrl homeUrl = QUrl::fromLocalFile(home.path());
    const QString package = home.filePath(QStringLiteral("Library.palomircatalog"));

    PalomirHostOptions options;
    options.home = homeUrl;
    auto host = PalomirHost::create(linkedBackend(), options).value();
    palomir::v1::OpenCatalogRequest open;
    open.set_path(package.toStdString());
    // The package does not exist yet in the new temporary folder, so opening has to create it.
    open.set_create(true);
    const auto opened = waitForHost(host->call<palomir::v1::OpenCatalogResponse>(
        "palomir.v1.CatalogService/OpenCatalog", open));
    ASSERT_TRUE(opened && opened->ok()) << opened->error().message;
    // The home is the user's own, so its thumbnails lie under $XDG_CACHE_HOME.
    const std::filesystem::path thumbnails =
        std::filesystem::path(qEnvironmentVariable("XDG_CACHE_HOME").toStdString()) / "Palomir" /
        "thumbnails" / opened->value().catalog().catalog_id();
    // No thumbnail is made in this test, so the folder is created by hand to give the deletion
    // something to remove. The missing parents are created too.
    std::filesystem::create_directories(thumbnails / "l0");

    // The host still has the catalog open, so the deletion must fail as a whole: the checks below
    // find both the database and the thumbnails in place.
    const Status whileOpen =
        PalomirHost::deleteCatalog(linkedBackend(), QUrl::fromLocalFile(package), homeUrl);
    ASSERT_FALSE(whileOpen.ok());
    EXPECT_EQ(whileOpen.error().code, palomir::v1::ERROR_CODE_CATALOG_LOCKED);
    EXPECT_TRUE(std::filesystem::exists(package.toStdString() + "/catalog.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(thumbnails / "l0"));

    // Closing the host gives up the catalog. The same deletion with the same arguments now
    // succeeds, which shows that the open catalog was the cause of the refusal.
    host->close();
    ASSERT_TRUE(
        PalomirHost::deleteCatalog(linkedBackend(), QUrl::fromLocalFile(package), homeUrl).ok());
    EXPECT_FALSE(std::filesystem::exists(package.toStdString() + "/catalog.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(thumbnails));
}

// Nothing creates the package, and no home is given. Deleting what is not there counts as success,
// so a caller need not check for the catalog first.
TEST(RealHost, DeletingAPackageThatHoldsNoCatalogSucceeds) {
    QTemporaryDir folder;
    const QUrl package =
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("None.palomircatalog")));
    EXPECT_TRUE(PalomirHost::deleteCatalog(linkedBackend(), package, std::nullopt).ok());
}

}  // namespace
}  // namespace palomir::client
