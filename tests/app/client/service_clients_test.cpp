// The generated service clients, held against the schema's descriptor set
// written by protoc, and their plumbing over a scripted C interface.

#include "palomir/client/service_clients.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_operations.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/method_options.pb.h"

namespace palomir::client {
namespace {

using palomir::testing::FakeBackend;
using palomir::testing::runUntil;
using testing::ServiceOperation;
using testing::serviceOperations;

// Compares the list from serviceOperations() with the methods in the descriptor set, then invokes
// each operation against a FakeBackend. schemaMethods() turns the descriptor set into a map keyed
// by method path, and the first test checks that list and map cover each other. The fixture's
// tests check what reaches the backend and what comes back: on an open host with scripted answers,
// and on a closed host, where no call may arrive.
struct SchemaMethod {
    std::string request;
    std::string response;
    bool streaming;
    bool write;
};

// Every method of palomir.v1 by path, read from the descriptor set.
std::map<std::string, SchemaMethod> schemaMethods() {
    google::protobuf::FileDescriptorSet set;
    std::ifstream in(PALOMIR_SCHEMA_DESCRIPTORS, std::ios::binary);
    EXPECT_TRUE(set.ParseFromIstream(&in));
    std::map<std::string, SchemaMethod> methods;
    for (const auto& file : set.file()) {
        // A descriptor set can also hold files of other packages, such as imported ones; their
        // services are not part of this comparison.
        if (file.package() != "palomir.v1") continue;
        for (const auto& service : file.service()) {
            for (const auto& method : service.method()) {
                const bool write = method.options().GetExtension(palomir::v1::access) ==
                                   palomir::v1::METHOD_ACCESS_WRITE;
                // This is the form the operations use, for example
                // "palomir.v1.EditService/CopySettings".
                const std::string path = "palomir.v1." + service.name() + "/" + method.name();
                EXPECT_EQ(methods.count(path), 0u) << path;
                // Type names in a descriptor start with a dot. Dropping it turns
                // ".palomir.v1.GetInfoRequest" into "palomir.v1.GetInfoRequest", the form
                // full_name() gives.
                methods[path] =
                    SchemaMethod{method.input_type().substr(1), method.output_type().substr(1),
                                 method.server_streaming(), write};
            }
        }
    }
    return methods;
}

TEST(ServiceClientsTest, EveryMethodOfTheSchemaHasExactlyOneOperationWithItsMessages) {
    const std::map<std::string, SchemaMethod> schema = schemaMethods();
    // A fixed count, so a method added to or removed from the schema fails here until the number
    // is changed with it. It also stops an empty descriptor set from passing.
    ASSERT_EQ(schema.size(), 107u);
    std::set<std::string> services;
    std::set<std::string> seen;
    for (const ServiceOperation& operation : serviceOperations()) {
        const std::string path(operation.method);
        SCOPED_TRACE(path);
        // The insert fails on a path seen before, and the lookup below fails on a path the schema
        // lacks. With both ruled out, equal sizes after the loop mean that no schema method is
        // left without an operation.
        ASSERT_TRUE(seen.insert(path).second);
        auto found = schema.find(path);
        ASSERT_NE(found, schema.end());
        EXPECT_EQ(operation.request->full_name(), found->second.request);
        EXPECT_EQ(operation.response->full_name(), found->second.response);
        EXPECT_EQ(operation.streaming, found->second.streaming);
        EXPECT_EQ(operation.write, found->second.write);
        // Keeps the part before the slash, so "palomir.v1.EditService/CopySettings" counts for
        // "palomir.v1.EditService".
        services.insert(path.substr(0, path.find('/')));
    }
    EXPECT_EQ(seen.size(), schema.size());
    EXPECT_EQ(services.size(), 14u);
}

class ServiceClientsHostTest : public ::testing::Test {
  protected:
    // Creates a host over the fake's functions. On failure it records the error and returns null,
    // because a helper with a return value cannot use ASSERT.
    std::shared_ptr<PalomirHost> create(PalomirHost::Observer observer = {}) {
        auto created =
            PalomirHost::create(fake_.functions(), PalomirHostOptions(), std::move(observer));
        EXPECT_TRUE(created.ok());
        return created.ok() ? created.value() : nullptr;
    }

    // Runs one operation to its end in a scope of its own. The result is empty if the operation
    // did not end in time, so tests check for a value before they look at the Status.
    std::optional<Status> invoke(const ServiceOperation& operation,
                                 const std::shared_ptr<PalomirHost>& host) {
        TaskScope scope;
        std::optional<Status> ended;
        scope.start(operation.invoke(host, &ended));
        EXPECT_TRUE(runUntil([&] { return ended.has_value(); }));
        return ended;
    }

    // A member, so it outlives the hosts that the test bodies hold in local variables.
    FakeBackend fake_;
};

// Serializes an error as the backend would hand it over. The cast lets the tests use any number as
// a code, including ones from 1001 up that need not be named in the enum.
std::string codeErrorBytes(int code) {
    palomir::v1::Error error;
    error.set_code(static_cast<palomir::v1::ErrorCode>(code));
    error.set_message("refused");
    return error.SerializeAsString();
}

// Every operation sends its own path: the fake answers only that path, with
// an error whose code tells the operations apart, and the error comes back
// unchanged. Every call is observed once when it succeeds, never when it fails.
TEST_F(ServiceClientsHostTest, EveryOperationSendsItsPathAndPassesTheAnswerOnUnchanged) {
    // Shared with the observer, so the list stays valid for as long as the host keeps the
    // observer.
    auto observed = std::make_shared<std::vector<std::string>>();
    auto host =
        create([observed](std::string_view method, const palomir::v1::ApplyOperationsRequest*) {
            // Stores a std::string copy of the path, because the view need not stay valid after
            // the observer returns.
            observed->emplace_back(method);
        });
    const std::vector<ServiceOperation> operations = serviceOperations();
    int code = 1000;
    std::vector<std::string> succeeded;
    for (const ServiceOperation& operation : operations) {
        SCOPED_TRACE(std::string(operation.method));
        const std::string path(operation.method);
        // The code is raised before use, so the first operation gets 1001, the second 1002. An
        // answer meant for another operation would show up as a wrong code.
        fake_.script(path, FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                                               codeErrorBytes(++code)));
        std::optional<Status> failed = invoke(operation, host);
        ASSERT_TRUE(failed && !failed->ok());
        EXPECT_EQ(failed->error().code, code);
        // Replaces the error for the same path. Empty bytes are a valid protobuf message with all
        // fields at their defaults, so this fits any response type.
        fake_.script(path, FakeBackend::Answer(FakeBackend::When::beforeReturn, false, ""));
        std::optional<Status> answered = invoke(operation, host);
        ASSERT_TRUE(answered.has_value());
        EXPECT_TRUE(answered->ok());
        // Streams do not reach the observer, so they are left out of the expected list.
        if (!operation.streaming) succeeded.push_back(path);
    }
    // Observations may arrive after the operation has ended, so the count is awaited first. The
    // comparison that follows then checks the order too.
    ASSERT_TRUE(runUntil([&] { return observed->size() == succeeded.size(); }));
    EXPECT_EQ(*observed, succeeded);
    // Two calls for each operation, one refused and one answered. A retry after the error would
    // raise the count.
    EXPECT_EQ(fake_.counts().calls, static_cast<int>(2 * operations.size()));
}

TEST_F(ServiceClientsHostTest, EveryOperationFailsAtOnceOnAClosedHost) {
    auto host = create();
    host->close();
    for (const ServiceOperation& operation : serviceOperations()) {
        SCOPED_TRACE(std::string(operation.method));
        std::optional<Status> ended = invoke(operation, host);
        ASSERT_TRUE(ended && !ended->ok());
        EXPECT_EQ(ended->error(), PalomirError::hostClosed());
    }
    // The error came from the client side: a closed host refuses before anything reaches the
    // backend, for streams as well as single calls.
    EXPECT_EQ(fake_.counts().calls, 0);
}

}  // namespace
}  // namespace palomir::client
