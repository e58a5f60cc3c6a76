#pragma once

// Reading and writing palomir.v1 messages in the tests of the shared library.
// The library carries its own compiled schema; a second compiled copy in the
// same process would collide with it in the protocol-buffer runtime's generated
// pool, so these tests build a separate pool at run time from a descriptor set
// that protoc writes from the schema files. Any thread may use these functions.

#include <google/protobuf/message.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::testing {

// A new empty message of the palomir.v1 type `full_name` ("palomir.v1.Error");
// ends the process for an unknown name.
std::unique_ptr<google::protobuf::Message> new_message(std::string_view full_name);

// The bytes parsed as `full_name`; null when they are not such a message.
std::unique_ptr<google::protobuf::Message> parse_message(std::string_view full_name,
                                                         std::string_view bytes);

// A serialized palomir.v1.Error as plain values; details of other kinds than
// text are shown as their text form.
struct WireError {
    std::string code;  // "NOT_FOUND"; "" when the bytes are not an Error
    std::string message;
    std::map<std::string, std::string> details;
};
WireError decode_error(std::string_view bytes);

// A serialized palomir.v1.SubscribeRequest for the event types named
// ("EVENT_TYPE_HOST_STATE_CHANGED").
std::string subscribe_request(const std::vector<std::string>& event_types);

// The state of a serialized SubscribeResponse carrying a host-state event
// ("HOST_STATE_RUNNING"), or "" for any other message.
std::string host_state_of(std::string_view subscribe_response);

}  // namespace palomir::testing
