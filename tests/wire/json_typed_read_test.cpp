// Reading JSON into a message of a generated type reads and refuses exactly
// what the reading through the message's bytes does.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "palomir/v1/event_service.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::wire {
namespace {

TEST(JsonToMessage, ReadsAndRefusesAsTheReadingThroughBytes) {
    const std::string_view texts[] = {
        R"({"types":["EVENT_TYPE_JOB_UPDATED",2]})",
        "{}",
        R"({"types":["event_type_job_updated"]})",
        R"({"types":"EVENT_TYPE_JOB_UPDATED","x":1})",
        R"({"x":1})",
        "[]",
        "null",
        "{",
    };
    for (const std::string_view text : texts) {
        SCOPED_TRACE(text);
        const Result<std::string> bytes =
            json_to_bytes(*v1::SubscribeRequest::descriptor(), text, "params");
        v1::SubscribeRequest message;
        const Status read = json_to_message(text, message, "params");
        ASSERT_EQ(read.ok(), bytes.ok());
        if (bytes.ok()) {
            EXPECT_EQ(message.SerializeAsString(), *bytes);
        } else {
            EXPECT_EQ(read.error(), bytes.error());
        }
    }
}

}  // namespace
}  // namespace palomir::wire
