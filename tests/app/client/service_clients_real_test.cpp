// The generated clients over the real library: a read-only host refuses every
// write operation with 700.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>

#include "event_loop.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_operations.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/error_code.pb.h"
#include "scoped_environment.hpp"

namespace palomir::client {
namespace {

using palomir::testing::runUntil;

// Creates a host with readOnly set in a temporary home and invokes each operation marked as a
// write, expecting ERROR_CODE_READ_ONLY_HOST from all of them. Operations run one after another,
// each in its own TaskScope, and report through an optional Status that runUntil waits for. HOME
// is changed before the host is created and restored when the test ends.
TEST(ServiceClientsRealTest, AReadOnlyHostRefusesEveryWriteOperationWith700) {
    QTemporaryDir home;
    palomir::testing::ScopedEnvironment environment;
    environment.set("HOME", home.path().toLocal8Bit());
    PalomirHostOptions options;
    options.home = QUrl::fromLocalFile(home.path());
    options.readOnly = true;
    auto created = PalomirHost::create(linkedBackend(), options);
    ASSERT_TRUE(created.ok()) << created.error().message;
    const std::shared_ptr<PalomirHost> host = created.value();
    int writes = 0;
    for (const testing::ServiceOperation& operation : testing::serviceOperations()) {
        if (!operation.write) continue;
        ++writes;
        // The operations share the assertions below, so the trace names the one that failed. A
        // failed ASSERT ends the whole test, leaving later operations untried.
        SCOPED_TRACE(std::string(operation.method));
        TaskScope scope;
        std::optional<Status> ended;
        scope.start(operation.invoke(host, &ended));
        ASSERT_TRUE(runUntil([&] { return ended.has_value(); }));
        ASSERT_FALSE(ended->ok());
        EXPECT_EQ(ended->error().code, palomir::v1::ERROR_CODE_READ_ONLY_HOST);
    }
    // Without this the test would pass if no operation were marked as a write, since the loop
    // would then check nothing.
    EXPECT_GT(writes, 0);
    host->close();
}

}  // namespace
}  // namespace palomir::client
