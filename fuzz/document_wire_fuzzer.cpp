// Feeds each input, as the encoded bytes of a palomir.v1.EditDocument that a
// client sent or a sidecar held, to the document reader. Beyond not crashing:
// an accepted document writes a message whose bytes read back as the same
// document, and whose stored JSON text reads back as the same document too.

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/v1/document.pb.h"

namespace {

using namespace palomir;
using namespace palomir::document;

[[noreturn]] void fail(std::string_view what, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The decoder logs every string field that is not UTF-8 before it refuses
    // the input; those lines would bury the fuzzer's own.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return 0;
    v1::EditDocument message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) return 0;
    const Result<EditDocument> read = document_from_message(message);
    if (!read) return 0;

    const v1::EditDocument written = document_message(*read);
    v1::EditDocument decoded;
    if (!decoded.ParseFromString(written.SerializeAsString())) {
        fail("a written message does not decode", written.ShortDebugString());
    }
    const Result<EditDocument> again = document_from_message(decoded);
    if (!again) fail("a written message does not read back", describe_error(again.error()));
    if (!(*again == *read))
        fail("a written message reads back changed", written.ShortDebugString());

    const Result<std::string> text = document_json(*read);
    if (!text) fail("an accepted document does not write as JSON", describe_error(text.error()));
    const Result<EditDocument> from_text = document_from_json(*text);
    if (!from_text) fail("a written text does not read back", describe_error(from_text.error()));
    if (!(*from_text == *read)) fail("a written text reads back changed", *text);
    return 0;
}
