// The API as a whole: which services exist, how many methods they carry, and the
// rules every method follows (naming, access, streaming).

#include <gtest/gtest.h>

#include <string>

#include "palomir/v1/error.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

using testing::access_of;
using testing::pool;

// The tests below look services up by these names, so a service added to the schema is neither
// counted nor checked until it is listed here.
const char* const k_services[] = {
    "EditService",  "CatalogService", "RenderService", "MaskImageService", "JobService",
    "EventService", "ExportService",  "MergeService",  "AIService",        "LensProfileService",
    "LutService",   "PresetService",  "ModuleService", "SystemService",
};

TEST(ApiSurface, HasFourteenServicesWithOneHundredSevenMethods) {
    int methods = 0;
    int reads = 0;
    int writes = 0;
    for (const char* name : k_services) {
        const auto* service = testing::service(name);
        // Stops the test, because the loop below dereferences the pointer.
        ASSERT_NE(service, nullptr) << name;
        for (int i = 0; i < service->method_count(); ++i) {
            const auto& method = *service->method(i);
            ++methods;
            switch (access_of(method)) {
                case v1::METHOD_ACCESS_READ:
                    ++reads;
                    break;
                case v1::METHOD_ACCESS_WRITE:
                    ++writes;
                    break;
                // The failure is recorded without stopping, so one run names each method that
                // lacks an access. Such a method still counts towards the total but towards
                // neither reads nor writes.
                default:
                    ADD_FAILURE() << method.full_name() << " declares no access";
            }
        }
    }
    // The three totals belong together: 55 + 52 = 107. A new method changes the total and one of
    // the other two.
    EXPECT_EQ(methods, 107);
    EXPECT_EQ(reads, 55);
    EXPECT_EQ(writes, 52);
}

TEST(ApiSurface, EveryMethodTakesItsNamedRequestAndResponse) {
    for (const char* name : k_services) {
        const auto* service = testing::service(name);
        ASSERT_NE(service, nullptr) << name;
        for (int i = 0; i < service->method_count(); ++i) {
            const auto& method = *service->method(i);
            // For example, ListModels takes palomir.v1.ListModelsRequest and returns
            // palomir.v1.ListModelsResponse.
            EXPECT_EQ(method.input_type()->full_name(), "palomir.v1." + method.name() + "Request");
            // Subscribe streams events; every other method answers once.
            if (method.full_name() == "palomir.v1.EventService.Subscribe") {
                EXPECT_TRUE(method.server_streaming());
            } else {
                EXPECT_EQ(method.output_type()->full_name(),
                          "palomir.v1." + method.name() + "Response");
                EXPECT_FALSE(method.server_streaming()) << method.full_name();
            }
            EXPECT_FALSE(method.client_streaming()) << method.full_name();
        }
    }
}

TEST(ApiSurface, EveryFileIsProto3InPalomirV1WithoutOptions) {
    // The names come from the schema files rather than from k_services, so files that declare no
    // service are covered too.
    const auto names = testing::schema_file_names();
    for (const auto& name : names) {
        const auto* file = pool().FindFileByName(name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3) << name;
        EXPECT_EQ(file->package(), "palomir.v1") << name;
        // Options that were never set serialize to zero bytes; setting any file option makes the
        // size positive.
        EXPECT_EQ(file->options().ByteSizeLong(), 0u) << name;
    }
    EXPECT_EQ(names.size(), 22u);
}

}  // namespace
}  // namespace palomir
