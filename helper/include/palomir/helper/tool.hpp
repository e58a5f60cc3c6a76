#pragma once

// One tool an agent can call: its name, its one-line description, the JSON
// Schema of its arguments, whether it changes the catalog, and what it does.
// A tool reaches the catalog only through the host's socket, so the host
// holds it to what the session may do.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/helper/command_line.hpp"
#include "palomir/helper/json_values.hpp"
#include "palomir/helper/socket_client.hpp"

namespace palomir::helper {

// A picture in a tool's answer.
struct ImageBlock {
    std::string bytes;
    std::string mime_type;  // "image/jpeg" or "image/png"
};

struct ToolAnswer {
    // A JSON object: the answer for programs (structured content).
    std::string structured;
    // One or two sentences for people and for clients that read only text.
    std::string summary;
    std::vector<ImageBlock> images;
};

// An answer without pictures.
inline ToolAnswer text_answer(std::string structured, std::string summary) {
    return ToolAnswer{.structured = std::move(structured), .summary = std::move(summary),
                      .images = {}};
}

// What a running tool has at hand.
struct ToolContext {
    SocketClient& catalog;
    const SessionOptions& options;
    // Set when the agent cancels the call.
    CancelFlag& cancel;
    // Reports progress when the agent asked for it; does nothing otherwise.
    // `progress` grows from call to call; `total` is 0 while unknown.
    std::function<void(double progress, double total, const std::string& message)> progress;
};

struct Tool {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    // The JSON Schema of the arguments (an object schema), as JSON text.
    std::string_view input_schema;
    // Changes the catalog or writes files: not listed to a read-only session.
    bool writes = false;
    // May remove or overwrite what was there (hint for the agent's client).
    bool destructive = false;
    // Calling it again with the same arguments changes nothing more.
    bool idempotent = false;
    std::function<Result<ToolAnswer>(const Struct& arguments, ToolContext& context)> run;
};

// Every tool of the helper, in the order they are listed.
const std::vector<Tool>& tools();
const Tool* find_tool(std::string_view name);

// A fact of the catalog an agent may read as a resource.
struct Resource {
    std::string_view uri;
    std::string_view name;
    std::string_view title;
    std::string_view description;
    // The JSON text of the resource.
    std::function<Result<std::string>(SocketClient& catalog, CancelFlag& cancel)> read;
};

const std::vector<Resource>& resources();

// Resources named by a template ("palomir://photos/{version_id}").
struct ResourceTemplate {
    std::string_view uri_template;
    std::string_view name;
    std::string_view title;
    std::string_view description;
    // The JSON text for a URI that fits the template; none when it does not.
    std::function<std::optional<Result<std::string>>(std::string_view uri, SocketClient& catalog,
                                                     CancelFlag& cancel)>
        read;
};

const std::vector<ResourceTemplate>& resource_templates();

}  // namespace palomir::helper
