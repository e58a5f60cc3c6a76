#pragma once

// The protocol-buffer wire forms of messages as the application reads and
// writes them: decoding with a nesting limit of 100 and unknown fields kept.

#include <google/protobuf/message.h>

#include <optional>
#include <string>
#include <string_view>

namespace palomir::client {

inline constexpr int kNestingLimit = 100;

// Replaces `message` with the one `bytes` encode; false when they do not
// decode (malformed, nested deeper than the limit, or 2 GiB and more).
bool decodeMessage(std::string_view bytes, google::protobuf::Message& message);

template <typename M>
std::optional<M> decodeMessage(std::string_view bytes) {
    M message;
    if (!decodeMessage(bytes, message)) return std::nullopt;
    return message;
}

// The default wire encoding. Messages of the schema always encode.
std::string encodeMessage(const google::protobuf::Message& message);

}  // namespace palomir::client
