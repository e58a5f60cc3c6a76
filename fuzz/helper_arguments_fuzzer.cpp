// Feeds each input, as the params of an agent's tools/call line to the
// command-line helper, through the steps the helper takes before a tool runs:
// reading the line, reading its params as JSON and checking the arguments
// against every tool's schema. Beyond not crashing: a check gives the same
// answer twice, and arguments a schema accepts carry every member it
// requires.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "palomir/helper/json_values.hpp"
#include "palomir/helper/tool.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace {

using namespace palomir;
using namespace palomir::helper;

[[noreturn]] void fail(std::string_view what, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view params(reinterpret_cast<const char*>(data), size);
    const Result<wire::JsonRpcMessage> line = wire::parse_message(
        fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}}})", params));
    if (!line || !line->params) return 0;
    const Result<Value> request = parse_json(*line->params, "params");
    if (!request) return 0;
    const Value* arguments = member(*request, "arguments");
    if (arguments == nullptr) return 0;
    for (const Tool& tool : tools()) {
        const Result<Value> schema = parse_json(tool.input_schema, "input_schema");
        if (!schema) fail("a tool's schema does not read", tool.name);
        const Status first = check_against_schema(*arguments, *schema, "arguments");
        const Status second = check_against_schema(*arguments, *schema, "arguments");
        if (first.ok() != second.ok() ||
            (!first.ok() && first.error().message() != second.error().message())) {
            fail("a check answers differently twice", print_json(*arguments));
        }
        if (!first.ok()) continue;
        if (const Value* required = member(*schema, "required"); required != nullptr) {
            for (const Value& name : required->list_value().values()) {
                if (member(*arguments, name.string_value()) == nullptr) {
                    fail("accepted arguments lack a required member", name.string_value());
                }
            }
        }
    }
    return 0;
}
