/*
 * Tests the table that maps a method's path to its handler, and the adapters that turn typed
 * handlers into functions from bytes to bytes. Descriptors of the protobuf schema supply a
 * method's kind, access and message types. A unary call goes from find() to the stored handler,
 * which decodes the request, runs the typed handler and encodes its answer. Mistakes in
 * registration end the process, which the death tests check.
 */
#include "palomir/service/method_registry.hpp"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/export_service.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace palomir::service::detail {
namespace {

using google::protobuf::MethodDescriptor;

// Protobuf's full names use dots throughout, so palomir.v1.JobService/ListJobs is looked up as
// palomir.v1.JobService.ListJobs. The path must contain a slash, as its position is used as an
// index. The generated pool owns the descriptor and lives as long as the process, so the reference
// stays valid.
const MethodDescriptor& method(std::string_view path) {
    const std::string dotted = [&] {
        std::string text(path);
        text[text.rfind('/')] = '.';
        return text;
    }();
    const MethodDescriptor* found =
        google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(dotted);
    EXPECT_NE(found, nullptr) << path;
    return *found;
}

const MethodDescriptor& list_presets() {
    return method("palomir.v1.ExportService/ListExportPresets");
}

// The lookup ignores no difference in case, trims no space and completes no package name.
TEST(MethodRegistry, FindsAMethodOnlyByItsExactPath) {
    MethodRegistry registry;
    registry.add_unavailable(method("palomir.v1.JobService/ListJobs"));
    EXPECT_NE(registry.find("palomir.v1.JobService/ListJobs"), nullptr);
    for (const char* other : {"palomir.v1.jobservice/listjobs", "palomir.v1.JobService.ListJobs",
                              "palomir.v1.JobService/ListJobs ", "JobService/ListJobs", ""}) {
        EXPECT_EQ(registry.find(other), nullptr) << other;
    }
}

// Kind and access are read from the descriptor, so even a method registered as unavailable has
// them. The streaming method is served through call_handler instead of unary_handler.
TEST(MethodRegistry, RecordsKindAndAccessOfTheSchema) {
    MethodRegistry registry;
    registry.add_unavailable(method("palomir.v1.JobService/ListJobs"));
    registry.add_unavailable(method("palomir.v1.JobService/CancelJob"));
    registry.add_unavailable(method("palomir.v1.EventService/Subscribe"));
    EXPECT_EQ(registry.find("palomir.v1.JobService/ListJobs")->access, v1::METHOD_ACCESS_READ);
    EXPECT_EQ(registry.find("palomir.v1.JobService/CancelJob")->access, v1::METHOD_ACCESS_WRITE);
    EXPECT_EQ(registry.find("palomir.v1.EventService/Subscribe")->kind,
              MethodKind::server_streaming);
    EXPECT_TRUE(registry.find("palomir.v1.EventService/Subscribe")->call_handler);
}

// Zero bytes are a valid encoding, so the typed handler must run, and run once.
TEST(UnaryAdapter, DecodesCallsAndEncodes) {
    MethodRegistry registry;
    int calls = 0;
    registry.add_unary<v1::ListExportPresetsRequest, v1::ListExportPresetsResponse>(
        list_presets(), [&](const v1::ListExportPresetsRequest& request) {
            ++calls;
            EXPECT_EQ(request.ByteSizeLong(), 0u);  // an empty request is the default one
            v1::ListExportPresetsResponse response;
            response.add_presets()->set_name("web");
            return Result<v1::ListExportPresetsResponse>(response);
        });
    const Result<std::string> bytes =
        registry.find("palomir.v1.ExportService/ListExportPresets")->unary_handler("");
    ASSERT_TRUE(bytes.ok());
    v1::ListExportPresetsResponse response;
    ASSERT_TRUE(response.ParseFromString(*bytes));
    EXPECT_EQ(response.presets(0).name(), "web");
    EXPECT_EQ(calls, 1);
}

// The whole error is compared, so the full name of the request type in the message and both
// details count.
TEST(UnaryAdapter, RefusesBytesThatDoNotDecodeWithoutCallingTheHandler) {
    MethodRegistry registry;
    bool called = false;
    registry.add_unary<v1::StartExportRequest, v1::StartExportResponse>(
        method("palomir.v1.ExportService/StartExport"), [&](const v1::StartExportRequest&) {
            called = true;
            return Result<v1::StartExportResponse>(v1::StartExportResponse());
        });
    // Field 1, length-delimited, announcing 5 bytes of which only 1 follows.
    const Result<std::string> result =
        registry.find("palomir.v1.ExportService/StartExport")->unary_handler("\x0a\x05\x41");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              Error(ErrorCode::invalid_argument,
                    "the request is not a valid palomir.v1.StartExportRequest message")
                  .with_detail("argument", "request")
                  .with_detail("reason", "invalid encoding"));
    EXPECT_FALSE(called);
}

// The error carries details of four value types, text, integer, floating point and boolean, and
// must equal the original after passing through the adapter.
TEST(UnaryAdapter, PassesTheHandlersErrorOnUnchanged) {
    MethodRegistry registry;
    const Error failure = Error(ErrorCode::catalog_duplicate, "the catalog already has this preset")
                              .with_detail("entity", "export_preset")
                              .with_detail("count", std::int64_t{3})
                              .with_detail("ratio", 0.5)
                              .with_detail("exists", true);
    registry.add_unary<v1::ListExportPresetsRequest, v1::ListExportPresetsResponse>(
        list_presets(), [&](const v1::ListExportPresetsRequest&) {
            return Result<v1::ListExportPresetsResponse>(failure);
        });
    const Result<std::string> result =
        registry.find("palomir.v1.ExportService/ListExportPresets")->unary_handler("");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), failure);
}

// 2147483648 is one more than a signed 32-bit int holds, and protobuf's array parsing takes its
// size as an int, so the length must be refused before it is narrowed.
TEST(ParseRequest, RefusesTwoToTheThirtyFirstBytesWithoutReading) {
    v1::ListJobsRequest request;
    // Never read: the length alone decides.
    // NOLINTNEXTLINE(bugprone-string-constructor): the length is the point; no byte is read
    const std::string_view too_long(reinterpret_cast<const char*>(&request), 2147483648ull);
    EXPECT_FALSE(parse_request(too_long, request));
}

// The counterpart of decoding zero bytes to a default request: an empty string is a successful
// result here, not a sign of failure.
TEST(SerializeMessage, AnEmptyMessageIsZeroBytes) {
    const Result<std::string> bytes = serialize_message(v1::ListJobsRequest());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, "");
}

// Malformed bytes get the same invalid_argument as on an implemented method; only a request that
// decodes learns that the method is unavailable.
TEST(UnavailableMethod, DecodesFirstThenSaysItIsNotInThisBuild) {
    MethodRegistry registry;
    registry.add_unavailable(method("palomir.v1.ExportService/StartExport"));
    const Method* found = registry.find("palomir.v1.ExportService/StartExport");
    const Result<std::string> malformed = found->unary_handler("\x0a\x05\x41");
    EXPECT_EQ(malformed.error().code(), ErrorCode::invalid_argument);
    const Result<std::string> result = found->unary_handler("");
    EXPECT_EQ(result.error(),
              Error(ErrorCode::internal, "the method is not available in this build")
                  .with_detail("method", "palomir.v1.ExportService/StartExport"));
}

// For a method present when keep_registered() is called, a later add() is dropped without an
// error. Without that call a second registration ends the process, as RegistersAMethodOnce shows.
TEST(MethodRegistry, AKeptMethodPassesALaterRegistrationOver) {
    MethodRegistry registry;
    registry.add_unavailable(method("palomir.v1.ExportService/StartExport"));
    registry.keep_registered();
    Method stand_in;
    stand_in.kind = MethodKind::unary;
    stand_in.unary_handler = [](std::string_view) -> Result<std::string> {
        return std::string("kept");
    };
    // The first registration stays; a method not kept is registered as usual.
    registry.add(method("palomir.v1.ExportService/StartExport"), stand_in);
    EXPECT_FALSE(registry.find("palomir.v1.ExportService/StartExport")->unary_handler("").ok());
    registry.add(list_presets(), stand_in);
    EXPECT_EQ(*registry.find("palomir.v1.ExportService/ListExportPresets")->unary_handler(""),
              "kept");
}

TEST(MethodRegistryDeath, RegistersAMethodOnce) {
    MethodRegistry registry;
    registry.add_unavailable(list_presets());
    // EXPECT_DEATH runs the statement in a child process, so the failed assertion does not end the
    // test run, and matches the pattern against the child's stderr.
    EXPECT_DEATH(registry.add_unavailable(list_presets()),
                 "assertion failed: inserted: a method is registered once");
}

// Each registration gets one thing wrong and the rest right, so the expected check is the one that
// fails: the request type, the response type, then a streaming method offered as unary.
TEST(MethodRegistryDeath, ChecksTypesAndKindAgainstTheSchema) {
    MethodRegistry registry;
    using Handler =
        MethodRegistry::UnaryHandler<v1::ListJobsRequest, v1::ListExportPresetsResponse>;
    // The extra parentheses keep the commas between template arguments from splitting the macro's
    // arguments.
    EXPECT_DEATH((registry.add_unary<v1::ListJobsRequest, v1::ListExportPresetsResponse>(
                     list_presets(), Handler())),
                 "descriptor.input_type\\(\\) == &request: a method is registered with its "
                 "request type");
    using Wrong = MethodRegistry::UnaryHandler<v1::ListExportPresetsRequest, v1::ListJobsResponse>;
    EXPECT_DEATH((registry.add_unary<v1::ListExportPresetsRequest, v1::ListJobsResponse>(
                     list_presets(), Wrong())),
                 "a method is registered with its response type");
    using Stream = MethodRegistry::UnaryHandler<v1::SubscribeRequest, v1::SubscribeResponse>;
    EXPECT_DEATH((registry.add_unary<v1::SubscribeRequest, v1::SubscribeResponse>(
                     method("palomir.v1.EventService/Subscribe"), Stream())),
                 "a method is registered with its streaming kind");
}

// One gap is enough to fail: the loop registers all methods of the service but the last.
TEST(MethodRegistryDeath, EveryMethodOfACheckedServiceIsRegistered) {
    MethodRegistry registry;
    const auto& service = *method("palomir.v1.JobService/ListJobs").service();
    for (int i = 0; i + 1 < service.method_count(); ++i)
        registry.add_unavailable(*service.method(i));
    EXPECT_DEATH(registry.check_complete(service),
                 "every method of an implemented service is registered");
    // The death above took place in a child process, so this registry still lacks just the last
    // method. Once it is added, check_complete() has to return, and reaching the end of the test
    // is the proof.
    registry.add_unavailable(*service.method(service.method_count() - 1));
    registry.check_complete(service);
}

// Access has no fallback value: a schema that leaves the option out ends the process.
TEST(MethodRegistryDeath, AMethodWithoutAccessIsRefused) {
    // A schema of our own whose one method sets no access option.
    google::protobuf::FileDescriptorProto file;
    file.set_name("test/no_access.proto");
    file.set_package("test");
    file.set_syntax("proto3");
    file.add_message_type()->set_name("Empty");
    auto* service = file.add_service();
    service->set_name("Bare");
    auto* rpc = service->add_method();
    rpc->set_name("Call");
    // The leading dot makes the type name absolute, so it is not searched for relative to the
    // service.
    rpc->set_input_type(".test.Empty");
    rpc->set_output_type(".test.Empty");
    // A separate pool keeps this schema apart from the generated one. It owns the descriptors it
    // builds, so it must outlive built.
    google::protobuf::DescriptorPool pool;
    const auto* built = pool.BuildFile(file);
    ASSERT_NE(built, nullptr);
    EXPECT_DEATH((void)MethodRegistry::access_of(*built->service(0)->method(0)),
                 "every method of the API declares its access");
}

}  // namespace
}  // namespace palomir::service::detail
