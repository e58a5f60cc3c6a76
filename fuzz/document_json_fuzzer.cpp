// Feeds each input, as a text the catalog stored, to the readers of stored
// documents, operation lists and settings. Beyond not crashing: whatever a
// reader accepts writes back to a text that it accepts again, that reads as
// the same value and writes as the same text; an accepted document also reads
// back equal from its wire message's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

void check_document(std::string_view text) {
    const Result<EditDocument> read = document_from_json(text);
    if (!read) return;
    const Result<std::string> written = document_json(*read);
    if (!written) fail("an accepted document does not write", describe_error(written.error()));
    const Result<EditDocument> again = document_from_json(*written);
    if (!again) fail("a written document does not read back", describe_error(again.error()));
    if (!(*again == *read)) fail("a written document reads back changed", *written);
    const Result<std::string> rewritten = document_json(*again);
    if (!rewritten || *rewritten != *written) fail("a document writes differently", *written);

    v1::EditDocument decoded;
    if (!decoded.ParseFromString(document_message(*read).SerializeAsString())) {
        fail("a written message does not decode", *written);
    }
    const Result<EditDocument> from_bytes = document_from_message(decoded);
    if (!from_bytes || !(*from_bytes == *read)) {
        fail("a written message does not read back equal", *written);
    }
}

// Operations are read without applying them, so they may hold NaN, which no
// value equals: the texts are compared instead.
void check_operations(std::string_view text) {
    const Result<std::vector<Operation>> read = operations_from_json(text);
    if (!read) return;
    const Result<std::string> written = operations_json(*read);
    if (!written) fail("accepted operations do not write", describe_error(written.error()));
    const Result<std::vector<Operation>> again = operations_from_json(*written);
    if (!again) fail("written operations do not read back", describe_error(again.error()));
    const Result<std::string> rewritten = operations_json(*again);
    if (!rewritten || *rewritten != *written) fail("operations write differently", *written);
}

void check_settings(std::string_view text) {
    const Result<Settings> read = settings_from_json(text);
    if (!read) return;
    const Result<std::string> written = settings_json(*read);
    if (!written) fail("accepted settings do not write", describe_error(written.error()));
    const Result<Settings> again = settings_from_json(*written);
    if (!again) fail("written settings do not read back", describe_error(again.error()));
    if (!(*again == *read)) fail("written settings read back changed", *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_document(text);
    check_operations(text);
    check_settings(text);
    return 0;
}
