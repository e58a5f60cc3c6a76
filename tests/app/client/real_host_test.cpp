// The host handle over the real library, with the test's private folders.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/system_service.pb.h"

namespace palomir::client {
namespace {

using palomir::testing::runUntil;
using Info = palomir::v1::GetInfoResponse;

Task<> getInfo(std::shared_ptr<PalomirHost> host, std::optional<Result<Info>>* answer) {
    Result<Info> result =
        co_await host->call<Info>("palomir.v1.SystemService/GetInfo", palomir::v1::GetInfoRequest());
    answer->emplace(std::move(result));
}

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
    options.kernelLibrary = QUrl::fromLocalFile(QStringLiteral("/nonexistent/libpalomir_kernels.so"));
    auto created = PalomirHost::create(linkedBackend(), options);
    ASSERT_TRUE(created.ok()) << created.error().message;
    const std::shared_ptr<PalomirHost> host = created.value();

    const auto info = callAndWait(host);
    ASSERT_TRUE(info && info->ok());
    EXPECT_EQ(info->value().api_package(), "palomir.v1");
    EXPECT_EQ(info->value().host_mode(), palomir::v1::HOST_MODE_IN_PROCESS);

    host->close();
    const auto closed = callAndWait(host);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->error(), PalomirError::hostClosed());
}

struct States {
    std::vector<palomir::v1::HostState> seen;
    bool ended = false;
};

Task<> readStates(Stream<palomir::v1::SubscribeResponse>* stream, States* states) {
    for (;;) {
        Result<std::optional<palomir::v1::SubscribeResponse>> next = co_await stream->next();
        if (!next.ok() || !next.value().has_value()) {
            states->ended = true;
            co_return;
        }
        states->seen.push_back(next.value()->event().host_state_changed().state());
    }
}

TEST(RealHost, HostStateEventsRunUntilClose) {
    auto host = PalomirHost::create(linkedBackend(), PalomirHostOptions()).value();
    palomir::v1::SubscribeRequest request;
    request.add_types(palomir::v1::EVENT_TYPE_HOST_STATE_CHANGED);
    auto stream = host->stream<palomir::v1::SubscribeResponse>("palomir.v1.EventService/Subscribe",
                                                              request);
    TaskScope scope;
    States states;
    scope.start(readStates(&stream, &states));
    ASSERT_TRUE(runUntil([&] { return !states.seen.empty(); }));
    EXPECT_EQ(states.seen.front(), palomir::v1::HOST_STATE_RUNNING);
    host->close();
    ASSERT_TRUE(runUntil([&] { return states.ended; }));
    EXPECT_EQ(states.seen.back(), palomir::v1::HOST_STATE_STOPPING);
}

TEST(RealHost, DeletingAPackageThatHoldsNoCatalogSucceeds) {
    QTemporaryDir folder;
    const QUrl package = QUrl::fromLocalFile(folder.filePath(QStringLiteral("None.palomircatalog")));
    EXPECT_TRUE(PalomirHost::deleteCatalog(linkedBackend(), package, std::nullopt).ok());
}

}  // namespace
}  // namespace palomir::client
