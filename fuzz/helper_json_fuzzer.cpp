// Feeds each input, as a line an agent sends the command-line helper or an
// answer of the host, through the helper's own JSON reader and its reading of
// the JSON-RPC envelope. Beyond not crashing: what it reads prints as JSON
// that reads back to the same print, and an envelope's raw parts read as the
// values it holds.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "palomir/helper/json_reader.hpp"

namespace {

using namespace palomir::helper;

[[noreturn]] void fail(std::string_view what, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const palomir::Result<Value> read = read_json(text, "text"); read.ok()) {
        const std::string printed = value_json(*read);
        const palomir::Result<Value> again = read_json(printed, "printed");
        if (!again.ok()) fail("a printed value does not read back", printed);
        if (value_json(*again) != printed) fail("a value prints differently read back", printed);
    }
    const palomir::Result<Envelope> envelope = read_envelope(text);
    if (!envelope.ok()) return 0;
    if (envelope->params != nullptr) {
        const palomir::Result<Value> params = read_json(envelope->params_text, "params");
        if (!params.ok() || value_json(*params) != value_json(*envelope->params)) {
            fail("the params' raw text is not the params", envelope->params_text);
        }
    }
    if (envelope->id && !read_json(*envelope->id, "id").ok()) fail("an id text is no JSON", *envelope->id);
    return 0;
}
