// The event service: its one server-streaming method, and subscription requests
// that reach the service with every entry it has to judge, the bad ones included.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/event_service.pb.h"
#include "schema_support.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

TEST(EventService, SubscribeIsAReadingServerStream) {
    const auto* service = testing::service("EventService");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->method_count(), 1);
    const auto& subscribe = *service->method(0);
    EXPECT_EQ(subscribe.name(), "Subscribe");
    EXPECT_EQ(testing::access_of(subscribe), v1::METHOD_ACCESS_READ);
    EXPECT_TRUE(subscribe.server_streaming());
    EXPECT_FALSE(subscribe.client_streaming());
    EXPECT_EQ(subscribe.input_type(), testing::message("SubscribeRequest"));
    EXPECT_EQ(subscribe.output_type(), testing::message("SubscribeResponse"));
}

TEST(EventServiceFile, ImportsEventsAndDeclaresRequestThenResponse) {
    const auto* file = testing::schema_file("event_service");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->message_type_count(), 2);
    EXPECT_EQ(file->message_type(0)->name(), "SubscribeRequest");
    EXPECT_EQ(file->message_type(1)->name(), "SubscribeResponse");
    EXPECT_EQ(file->enum_type_count(), 0);
    EXPECT_EQ(
        testing::import_names(*file),
        (std::vector<std::string>{"palomir/v1/event.proto", "palomir/v1/method_options.proto"}));
    testing::expect_plain_file(*file);
}

TEST(SubscribeRequest, TypesAreSentPacked) {
    v1::SubscribeRequest request;
    request.add_types(v1::EVENT_TYPE_HOST_STATE_CHANGED);
    request.add_types(v1::EVENT_TYPE_JOB_UPDATED);
    // Field 1, length-delimited, two bytes of varints.
    EXPECT_EQ(request.SerializeAsString(), std::string("\x0a\x02\x01\x05", 4));
}

std::vector<int> types_of(const v1::SubscribeRequest& request) {
    return {request.types().begin(), request.types().end()};
}

// The service refuses unspecified, unknown and repeated kinds by looking at the
// entries in request order, so decoding must keep every one of them where it was.
TEST(SubscribeRequest, KeepsEveryEntryInOrderForTheServiceToJudge) {
    v1::SubscribeRequest sent;
    for (const int type : {0, 9, 5, 5, -1}) sent.add_types(static_cast<v1::EventType>(type));
    v1::SubscribeRequest binary;
    ASSERT_TRUE(binary.ParseFromString(sent.SerializeAsString()));
    EXPECT_EQ(types_of(binary), (std::vector<int>{0, 9, 5, 5, -1}));

    // Socket clients send JSON, with names or numbers.
    v1::SubscribeRequest json;
    ASSERT_TRUE(testing::from_strict_json(
        R"({"types":[0,9,"EVENT_TYPE_JOB_UPDATED","EVENT_TYPE_JOB_UPDATED",-1]})", &json));
    EXPECT_EQ(types_of(json), (std::vector<int>{0, 9, 5, 5, -1}));
}

}  // namespace
}  // namespace palomir
