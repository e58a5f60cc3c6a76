/*
 * Turns protobuf messages into bytes and back, where a failed decoding leaves the message empty,
 * not half filled.
 */
#include "palomir/client/wire.hpp"

#include <google/protobuf/io/coded_stream.h>

#include <limits>

namespace palomir::client {

bool decodeMessage(std::string_view bytes, google::protobuf::Message& message) {
    message.Clear();
    // The stream below takes its size as an int, so longer input is refused before the cast could
    // cut it.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    google::protobuf::io::CodedInputStream input(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    input.SetRecursionLimit(kNestingLimit);
    // Parsing can also stop early at a stray end tag, which the second test notices.
    if (!message.MergeFromCodedStream(&input) || !input.ConsumedEntireMessage()) {
        message.Clear();
        return false;
    }
    return true;
}

std::string encodeMessage(const google::protobuf::Message& message) {
    std::string bytes;
    message.SerializeToString(&bytes);
    return bytes;
}

}  // namespace palomir::client
