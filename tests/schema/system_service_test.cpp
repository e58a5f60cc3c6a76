// The system service's method table and the encodings of its storage and host
// facts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/system_service.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

TEST(SystemService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const testing::MethodRow expected[] = {
        {"GetInfo", v1::METHOD_ACCESS_READ},
        {"GetStorage", v1::METHOD_ACCESS_READ},
        {"ClearStorage", v1::METHOD_ACCESS_WRITE},
    };
    const auto* service = testing::service("SystemService");
    ASSERT_NE(service, nullptr);
    testing::expect_methods(*service, expected);
}

v1::GetStorageResponse storage_with(v1::StorageKind kind, uint64_t bytes, bool clearable) {
    v1::GetStorageResponse response;
    auto* use = response.add_uses();
    use->set_kind(kind);
    use->set_bytes(bytes);
    use->set_clearable(clearable);
    use->set_path("/cache/thumbnails");
    return response;
}

TEST(SystemService, ApiJsonForms) {
    v1::GetInfoResponse in_process;
    in_process.set_backend_version("0.0.0");
    in_process.set_api_package("palomir.v1");
    in_process.set_host_mode(v1::HOST_MODE_IN_PROCESS);

    v1::ClearStorageResponse freed;
    freed.set_freed_bytes(0);

    struct Case {
        const char* what;
        const google::protobuf::Message& message;
        const char* json;
    };
    const auto big = storage_with(v1::STORAGE_KIND_THUMBNAILS, 5'000'000'000ull, true);
    const auto empty = storage_with(v1::STORAGE_KIND_CATALOG, 0, false);
    const Case cases[] = {
        // Byte counts are 64-bit: quoted decimal text, never rounded.
        {"bytes", big,
         R"({"uses":[{"kind":"STORAGE_KIND_THUMBNAILS","bytes":"5000000000","clearable":true,)"
         R"("path":"/cache/thumbnails"}]})"},
        // Zero bytes and a false flag are printed, not left out.
        {"zeros", empty,
         R"({"uses":[{"kind":"STORAGE_KIND_CATALOG","bytes":"0","clearable":false,)"
         R"("path":"/cache/thumbnails"}]})"},
        {"freed nothing", freed, R"({"freedBytes":"0"})"},
        {"info", in_process,
         R"({"backendVersion":"0.0.0","apiPackage":"palomir.v1","hostMode":"HOST_MODE_IN_PROCESS",)"
         R"("readOnly":false,"servesSocket":false,"socketConnections":0})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::to_api_json(c.message), c.json) << c.what;
    }
}

// ClearStorage refuses a kind outside the enumeration; that kind must reach it
// as sent, in its place in the list, from the binary and the JSON form alike.
TEST(SystemService, ClearRequestKeepsUnknownKinds) {
    v1::ClearStorageRequest sent;
    sent.add_kinds(v1::STORAGE_KIND_THUMBNAILS);
    sent.add_kinds(static_cast<v1::StorageKind>(9));
    sent.add_kinds(v1::STORAGE_KIND_THUMBNAILS);

    v1::ClearStorageRequest from_binary;
    ASSERT_TRUE(from_binary.ParseFromString(sent.SerializeAsString()));
    v1::ClearStorageRequest from_json;
    ASSERT_TRUE(
        testing::from_strict_json(R"({"kinds":["STORAGE_KIND_THUMBNAILS",9,3]})", &from_json));
    for (const auto* received : {&from_binary, &from_json}) {
        ASSERT_EQ(received->kinds_size(), 3);
        EXPECT_EQ(received->kinds(0), v1::STORAGE_KIND_THUMBNAILS);
        EXPECT_EQ(received->kinds(1), 9);
        EXPECT_EQ(received->kinds(2), v1::STORAGE_KIND_THUMBNAILS);
    }
}

}  // namespace
}  // namespace palomir
