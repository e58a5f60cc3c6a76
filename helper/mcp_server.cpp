/*
 * Serves an agent's Model Context Protocol session, one JSON-RPC message per line. handle_line
 * sorts the messages: the handshake, the lists and cancellations are dealt with on the calling
 * thread, while tools/call and resources/read pass through start_worker to a pool of threads,
 * where run_call does the work and writes the answer. running_ maps the id of each call under way
 * to its cancel flag, which is how a notification reaches a call on another thread. Apart from
 * ping, requests are refused until initialize has succeeded. finish cancels what runs, unless the
 * host has ended, and joins the pool.
 */
#include "palomir/helper/mcp_server.hpp"

#include <unistd.h>

#include <cerrno>
#include <map>

#include "palomir/foundation/version.hpp"
#include "palomir/helper/json_reader.hpp"
#include "palomir/helper/json_values.hpp"
#include "palomir/helper/json_writer.hpp"
#include "palomir/helper/tool.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::helper {
namespace {

// JSON-RPC's own codes, and the protocol's for a resource it does not have.
constexpr int k_parse_error = -32700;
constexpr int k_invalid_request = -32600;
constexpr int k_method_not_found = -32601;
constexpr int k_invalid_params = -32602;
constexpr int k_internal_error = -32603;
constexpr int k_resource_not_found = -32002;

// Sent in the answer to initialize. The tool names are plain text here, so a tool that is renamed
// has to be renamed in this text as well.
constexpr std::string_view k_instructions =
    "Palomir is a photo catalog. Find photos with find_photos, read one with get_photo "
    "(its facts and its edit document), look at it with get_thumbnail or render_photo, and "
    "change it with apply_operations (the adjustments, their parameters and ranges are the "
    "resource palomir://adjustments), undo and redo. Rate, flag and tag with rate_photos, "
    "flag_photos and tag_photos. Exports and merges run as jobs: start_export, start_merge, "
    "then get_job with wait to follow one. Photos are named by their version_id; results "
    "carry the catalog's own JSON (lowerCamel names), arguments are snake_case. Every "
    "change is recorded in the photo's history as made by an agent.";

// The carriage return counts as blank, so an empty line that ends in CRLF is skipped too.
bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The tools' schemas, read once.
const std::map<std::string_view, Value>& tool_schemas() {
    // A static local is initialized once even when several threads arrive together, and is just
    // read afterwards, so workers need no lock for it.
    static const std::map<std::string_view, Value> schemas = [] {
        std::map<std::string_view, Value> read;
        for (const Tool& tool : tools()) {
            Result<Value> schema = parse_json(tool.input_schema, "input_schema");
            PALOMIR_CHECK(schema.ok() && schema->kind_case() == Value::kStructValue,
                          "every tool's input schema is a JSON object");
            // The keys are views of the tools' names, so those names must live as long as this
            // map.
            read.emplace(tool.name, std::move(schema).value());
        }
        return read;
    }();
    return schemas;
}

// An answer the agent reads as a failed call (isError), which a model can
// act on, with the host's error where there was one.
std::string tool_error_result(std::string_view text, const Error* error) {
    // The text goes out twice: in content for the model to read, and, where there is no Error, as
    // the message inside structuredContent.
    JsonWriter out;
    out.begin_object().key("content").begin_array().begin_object();
    out.key("type").string("text").key("text").string(text).end_object().end_array();
    out.key("structuredContent").begin_object();
    if (error != nullptr) out.key("error").raw(wire::error_json(*error));
    else out.key("error").begin_object().key("message").string(text).end_object();
    out.end_object();
    out.key("isError").boolean(true).end_object();
    return out.take();
}

// Adds the details "reason" and "argument" to the message when they are text, as in "message;
// reason: ...". Other details are left out of the sentence; callers send the whole error as JSON
// beside it.
std::string refusal_text(const Error& error) {
    std::string text = error.message();
    for (const auto& [key, value] : error.details()) {
        if (const std::string* detail = std::get_if<std::string>(&value);
            detail != nullptr && (key == "reason" || key == "argument")) {
            text += "; " + key + ": " + *detail;
        }
    }
    return text;
}

std::string base64(std::string_view bytes) {
    static constexpr char k_digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each three bytes, or a rest of one or two, become four characters: 4 bytes give (4 + 2) / 3
    // * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    // Takes whole groups of three bytes, 24 bits, and cuts them into four 6-bit digits. One or two
    // bytes may remain after the loop.
    for (; index + 2 < bytes.size(); index += 3) {
        const auto a = static_cast<unsigned char>(bytes[index]);
        const auto b = static_cast<unsigned char>(bytes[index + 1]);
        const auto c = static_cast<unsigned char>(bytes[index + 2]);
        text += k_digits[a >> 2];
        text += k_digits[((a & 3) << 4) | (b >> 4)];
        text += k_digits[((b & 15) << 2) | (c >> 6)];
        text += k_digits[c & 63];
    }
    // The rest is padded with zero bits and "=": "M" (77) gives digits 19 and 16, so "TQ==", and
    // "Ma" (77, 97) gives 19, 22 and 4, so "TWE=". An input that divides by three skips this.
    if (index < bytes.size()) {
        const auto a = static_cast<unsigned char>(bytes[index]);
        const bool two = index + 1 < bytes.size();
        const auto b = two ? static_cast<unsigned char>(bytes[index + 1]) : 0;
        text += k_digits[a >> 2];
        text += k_digits[((a & 3) << 4) | (b >> 4)];
        text += two ? k_digits[(b & 15) << 2] : '=';
        text += '=';
    }
    return text;
}

std::string tool_result(const ToolAnswer& answer) {
    JsonWriter out;
    out.begin_object().key("content").begin_array();
    out.begin_object().key("type").string("text");
    // The JSON is repeated in the text for a client that shows the model just the content blocks.
    out.key("text").string(answer.summary + "\n\n" + answer.structured).end_object();
    for (const ImageBlock& image : answer.images) {
        out.begin_object().key("type").string("image");
        out.key("data").string(base64(image.bytes)).key("mimeType").string(image.mime_type);
        out.end_object();
    }
    out.end_array();
    // Inserted unescaped, so a tool's structured answer must be one complete JSON value.
    out.key("structuredContent").raw(answer.structured);
    out.key("isError").boolean(false).end_object();
    return out.take();
}

}  // namespace

// A version the server does not know is answered with the first in its list instead of an error;
// the client then decides whether it can go on with that one.
std::string_view negotiated_version(std::string_view requested) {
    for (const std::string_view known : k_protocol_versions) {
        if (known == requested) return known;
    }
    return k_protocol_versions[0];
}

// Workers and the reading thread share this output. The lock is held for the whole line, so that
// two messages never mix even when write takes a line in several pieces.
bool LineOutput::write_line(std::string line) {
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    if (failed_.load()) return false;
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(descriptor_, line.data() + written, line.size() - written);
        // A signal that interrupts the write is no failure; the same piece is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // Part of the line may already be out, so nothing written later could be read as a
            // message of its own. The flag stays set, and later calls return false without
            // writing.
            failed_.store(true);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// The schemas are read here, so that one that does not parse trips its check before the first
// message and not in the middle of a call.
McpServer::McpServer(SocketClient& catalog, const SessionOptions& options, LineOutput& output,
                     ServerLimits limits)
    : catalog_(catalog), options_(options), output_(output), limits_(limits) {
    (void)tool_schemas();
}

// The workers use this object's members, so they must be joined before those go.
McpServer::~McpServer() { finish(); }

// Ends the pool and waits for it. A second call finds no workers left and does nothing more. With
// host_ended the running calls are not cancelled, so their answers, errors included, still reach
// the agent.
void McpServer::finish(bool host_ended) {
    if (!host_ended) {
        std::lock_guard lock(running_mutex_);
        for (auto& [id, running] : running_) running.cancel->cancel();
    }
    {
        // Set under the mutex that the workers' wait uses: otherwise a worker could test the flag,
        // miss the notification and sleep on while join waits for it.
        std::lock_guard lock(work_mutex_);
        finishing_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    workers_.clear();
}

// Queues a task and adds a thread when the idle ones are too few. The vector of workers is changed
// outside the lock, so submit and finish belong to a single thread.
void McpServer::submit(std::function<void()> task) {
    bool grow = false;
    {
        std::lock_guard lock(work_mutex_);
        tasks_.push_back(std::move(task));
        // Compares with the whole queue, since an idle worker that was notified may not have woken
        // yet: with one idle worker and two queued tasks, a second thread is started. Threads are
        // kept for reuse until finish.
        grow = idle_ < tasks_.size() && workers_.size() < limits_.most_in_flight;
    }
    if (grow) workers_.emplace_back([this] { work(); });
    work_ready_.notify_one();
}

void McpServer::work() {
    // The lock is held except while the worker waits or runs a task, so idle_ and the queue are
    // read and changed together.
    std::unique_lock lock(work_mutex_);
    for (;;) {
        ++idle_;
        work_ready_.wait(lock, [&] { return finishing_ || !tasks_.empty(); });
        // Taken back as soon as the wait ends, so that submit does not count on a worker that is
        // about to run a task.
        --idle_;
        // What was handed over before the end still runs, cancelled.
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // Released so that other workers can take tasks and submit can add some while this one
        // runs.
        lock.unlock();
        task();
        lock.lock();
    }
}

void McpServer::send_result(const std::string& id, std::string_view result) {
    output_.write_line(wire::result_json(id, result));
}

void McpServer::send_error(const std::string& id, int code, std::string_view message) {
    output_.write_line(wire::error_response_json(id, code, message, ""));
}

// The line was not read, so its id is unknown and the answer carries null, as JSON-RPC asks for in
// that case.
void McpServer::refuse_long_line() {
    send_error("null", k_invalid_request,
               "a line is longer than the helper accepts (" +
                   std::to_string(limits_.longest_line / (1024 * 1024)) + " MiB)");
}

// Tells requests, notifications and answers apart by which members are there: a method with an id
// is a request, a method alone a notification. A line that is not a readable message is answered
// with an error and the session goes on.
void McpServer::handle_line(std::string_view line) {
    if (is_blank(line)) return;
    Result<Envelope> message = read_envelope(line);
    if (!message.ok()) {
        send_error("null", k_parse_error, message.error().message());
        return;
    }
    if (!message->method.has_value()) {
        // An answer, though the helper asks the client nothing.
        if (message->id.has_value() && (message->result != nullptr || message->error != nullptr)) {
            return;
        }
        send_error(message->id.value_or("null"), k_invalid_request, "a request names its method");
        return;
    }
    Value params;
    // Copied out of the envelope because a worker may use the params after this function has
    // returned. Absent params become an empty object, so that handle_request need not tell the two
    // apart.
    if (message->params != nullptr) params = *message->params;
    else params.mutable_struct_value();
    // Comes before the test of the id, since a notification has none and must never be answered.
    if (!message->id.has_value()) {
        handle_notification(*message->method, params);
        return;
    }
    // Beyond 2 to the power 53 neighbouring whole numbers share one double: 9007199254740993 would
    // be read as 9007199254740992, and the answer would carry an id the client never sent.
    if (!message->id_exact) {
        send_error(*message->id, k_invalid_request,
                   "an id that is a number is whole and smaller than 2 to the power 53");
        return;
    }
    handle_request(*message->id, *message->method, std::move(params));
}

// Other notifications are ignored, "notifications/initialized" among them. Params that are not an
// object yield no requestId and end here too.
void McpServer::handle_notification(const std::string& method, const Value& params) {
    if (method != "notifications/cancelled") return;
    const Value* request = member(params, "requestId");
    if (request == nullptr) return;
    const std::optional<std::string> text = id_text(*request);
    if (!text) return;
    const std::string& id = *text;
    std::lock_guard lock(running_mutex_);
    // Not finding the id is normal: the call may have ended while the notification was on its way.
    // The flag is just raised; the call stops when it next looks at it, and run_call then leaves
    // out the answer.
    if (const auto found = running_.find(id); found != running_.end()) {
        found->second.cancel->cancel();
    }
}

// The order of the tests is the protocol's: ping is answered at any time, initialize once, and the
// rest after it. The lists are answered here at once; calls that need the catalog go to a worker,
// so that reading goes on and a cancellation can arrive.
void McpServer::handle_request(const std::string& id, const std::string& method, Value params) {
    const Value* read = &params;
    if (read->kind_case() != Value::kStructValue) {
        send_error(id, k_invalid_params, "the params of a request are a JSON object");
        return;
    }
    if (method == "ping") {
        send_result(id, "{}");
        return;
    }
    if (method == "initialize") {
        // The flag is set after a successful answer was built, so an initialize refused for its
        // missing protocolVersion may be sent again.
        if (initialized_.load()) {
            send_error(id, k_invalid_request, "the session is already initialized");
            return;
        }
        const std::optional<std::string> requested = text_member(read->struct_value(),
                                                                 "protocolVersion");
        if (!requested) {
            send_error(id, k_invalid_params, "initialize names the client's protocolVersion");
            return;
        }
        version_ = std::string(negotiated_version(*requested));
        JsonWriter out;
        out.begin_object().key("protocolVersion").string(version_);
        out.key("capabilities").begin_object();
        out.key("tools").begin_object().key("listChanged").boolean(false).end_object();
        out.key("resources").begin_object().key("subscribe").boolean(false);
        out.key("listChanged").boolean(false).end_object();
        out.end_object();
        out.key("serverInfo").begin_object().key("name").string("palomir");
        out.key("title").string("Palomir").key("version").string(backend_version()).end_object();
        out.key("instructions").string(k_instructions).end_object();
        initialized_.store(true);
        send_result(id, out.text());
        return;
    }
    if (!initialized_.load()) {
        send_error(id, k_invalid_request, "the session is not initialized: initialize comes first");
        return;
    }
    if (method == "tools/list" || method == "resources/list" ||
        method == "resources/templates/list") {
        // The lists are given whole and never carry a cursor for a next page, so a cursor cannot
        // have come from this server.
        if (member(*read, "cursor") != nullptr) {
            send_error(id, k_invalid_params, "the cursor is not one this server gave");
            return;
        }
    }
    if (method == "tools/list") {
        send_result(id, tools_list_result());
    } else if (method == "resources/list") {
        JsonWriter out;
        out.begin_object().key("resources").begin_array();
        for (const Resource& resource : resources()) {
            out.begin_object().key("uri").string(resource.uri).key("name").string(resource.name);
            out.key("title").string(resource.title).key("description").string(resource.description);
            out.key("mimeType").string("application/json").end_object();
        }
        out.end_array().end_object();
        send_result(id, out.text());
    } else if (method == "resources/templates/list") {
        JsonWriter out;
        out.begin_object().key("resourceTemplates").begin_array();
        for (const ResourceTemplate& entry : resource_templates()) {
            out.begin_object().key("uriTemplate").string(entry.uri_template);
            out.key("name").string(entry.name).key("title").string(entry.title);
            out.key("description").string(entry.description);
            out.key("mimeType").string("application/json").end_object();
        }
        out.end_array().end_object();
        send_result(id, out.text());
    } else if (method == "tools/call" || method == "resources/read") {
        start_worker(id, method, std::move(params));
    } else {
        send_error(id, k_method_not_found, "the server offers no method " + method);
    }
}

// Builds the list from the registered tools. The schemas are printed from the same parsed values
// that run_call checks arguments against, so the agent is shown what is enforced.
std::string McpServer::tools_list_result() const {
    JsonWriter out;
    out.begin_object().key("tools").begin_array();
    for (const Tool& tool : tools()) {
        // A read-only session is not offered what it may not do; the host
        // refuses it all the same.
        if (tool.writes && options_.read_only) continue;
        out.begin_object().key("name").string(tool.name).key("title").string(tool.title);
        out.key("description").string(tool.description);
        out.key("inputSchema").raw(print_json(tool_schemas().at(tool.name)));
        out.key("annotations").begin_object().key("title").string(tool.title);
        out.key("readOnlyHint").boolean(!tool.writes);
        // The two hints have a meaning just for tools that change something, so a reading tool
        // leaves them out.
        if (tool.writes) {
            out.key("destructiveHint").boolean(tool.destructive);
            out.key("idempotentHint").boolean(tool.idempotent);
        }
        out.key("openWorldHint").boolean(false).end_object();
        out.end_object();
    }
    out.end_array().end_object();
    return out.take();
}

// Registers the call before handing it to the pool, so that a cancellation that arrives while it
// still waits in the queue finds it.
void McpServer::start_worker(const std::string& id, std::string method, Value params) {
    auto cancel = std::make_shared<CancelFlag>();
    {
        // The tests and the insertion share one lock, so a call that ends meanwhile cannot change
        // the count between them. A refusal is written with this lock held, which means that
        // nothing may take running_mutex_ while it holds the output's mutex.
        std::lock_guard lock(running_mutex_);
        if (running_.contains(id)) {
            send_error(id, k_invalid_request, "a request with this id is still running");
            return;
        }
        if (running_.size() >= limits_.most_in_flight) {
            send_error(id, k_invalid_request,
                       "the session has as many calls running as it may have (" +
                           std::to_string(limits_.most_in_flight) + ")");
            return;
        }
        running_.emplace(id, Running{cancel});
    }
    // The task owns copies of the id and the params and a share of the cancel flag, because
    // run_call removes the entry in running_ before it looks at the flag for the last time.
    submit([this, id, method = std::move(method), params = std::move(params), cancel] {
        run_call(id, method, params, *cancel);
    });
}

// Each branch leaves one finished message in line, so the size limit, the removal from running_
// and the cancellation are handled in one place at the end. Malformed requests become JSON-RPC
// errors; a tool that refuses or fails gives a result with isError, which the model gets to read.
void McpServer::run_call(const std::string& id, const std::string& method, const Value& request,
                         CancelFlag& cancel) {
    std::string line;
    const auto answer_error = [&](int code, std::string_view message, std::string_view data) {
        line = wire::error_response_json(id, code, message, data);
    };
    if (method == "resources/read") {
        const std::optional<std::string> uri = text_member(request.struct_value(), "uri");
        if (!uri) {
            answer_error(k_invalid_params, "resources/read names the resource's uri", "");
        } else {
            std::optional<Result<std::string>> text;
            for (const Resource& resource : resources()) {
                // Fixed resources are matched by their whole uri. The templates are asked
                // afterwards, in order, until one of them takes the uri; an empty optional means
                // that none has so far.
                if (resource.uri == *uri) text = resource.read(catalog_, cancel);
            }
            for (const ResourceTemplate& entry : resource_templates()) {
                if (!text) text = entry.read(*uri, catalog_, cancel);
            }
            if (!text) {
                answer_error(k_resource_not_found, "Resource not found",
                             JsonWriter().begin_object().key("uri").string(*uri).end_object().text());
            } else if (!text->ok()) {
                answer_error(k_internal_error, refusal_text(text->error()),
                             wire::error_json(text->error()));
            } else {
                JsonWriter out;
                out.begin_object().key("contents").begin_array().begin_object();
                out.key("uri").string(*uri).key("mimeType").string("application/json");
                out.key("text").string(**text).end_object().end_array().end_object();
                line = wire::result_json(id, out.text());
            }
        }
    } else {
        const std::optional<std::string> name = text_member(request.struct_value(), "name");
        const Tool* tool = name ? find_tool(*name) : nullptr;
        const Value* arguments = member(request, "arguments");
        if (!name) {
            answer_error(k_invalid_params, "tools/call names the tool", "");
        } else if (tool == nullptr) {
            answer_error(k_invalid_params, "Unknown tool: " + *name, "");
        } else if (arguments != nullptr && arguments->kind_case() != Value::kStructValue) {
            answer_error(k_invalid_params, "the arguments of a tool are a JSON object", "");
        } else {
            Value given;
            *given.mutable_struct_value() = arguments ? arguments->struct_value() : Struct();
            std::string token;
            if (const Value* meta = member(request, "_meta"); meta != nullptr) {
                if (const Value* found = member(*meta, "progressToken");
                    found != nullptr && (found->kind_case() == Value::kStringValue ||
                                         found->kind_case() == Value::kNumberValue)) {
                    // Kept as JSON text, so that a string token goes back in quotes and a number
                    // without. An empty string token still gives two quotes, so an empty text here
                    // means that no token was given.
                    token = print_json(*found);
                }
            }
            // Starts below zero so that a first report of 0 gets through.
            double reported = -1;
            ToolContext context{
                .catalog = catalog_,
                .options = options_,
                .cancel = cancel,
                .progress =
                    [&](double progress, double total, const std::string& message) {
                        // The protocol wants progress to rise with each notification, so after 0.5
                        // another 0.5 or a 0.4 is dropped. Nothing is reported without a token or
                        // after a cancellation.
                        if (token.empty() || progress <= reported || cancel.cancelled()) return;
                        reported = progress;
                        JsonWriter out;
                        out.begin_object().key("progressToken").raw(token);
                        out.key("progress").number(progress);
                        // A total that is not positive counts as unknown and is left out.
                        if (total > 0) out.key("total").number(total);
                        if (!message.empty()) out.key("message").string(message);
                        out.end_object();
                        output_.write_line(
                            wire::notification_json("notifications/progress", out.text()));
                    },
            };
            // Runs before the tool, which may therefore rely on the kinds and ranges its schema
            // names. The word "arguments" begins the path in a refusal, as in
            // "arguments.version_ids[0]".
            if (Status checked = check_against_schema(given, tool_schemas().at(tool->name),
                                                      "arguments");
                !checked.ok()) {
                line = wire::result_json(id, tool_error_result(checked.error().message(), nullptr));
            } else {
                Result<ToolAnswer> answer = tool->run(given.struct_value(), context);
                if (!answer.ok()) {
                    line = wire::result_json(
                        id, tool_error_result(refusal_text(answer.error()), &answer.error()));
                } else {
                    line = wire::result_json(id, tool_result(*answer));
                }
            }
        }
    }
    // Measured on the finished line, where base64 has made images a third larger. The replacement
    // keeps the form of the method: a failed result for a tool, a JSON-RPC error for a resource.
    if (line.size() > limits_.longest_answer) {
        const Error large(ErrorCode::invalid_argument,
                          "the answer is larger than the helper sends (" +
                              std::to_string(limits_.longest_answer / (1024 * 1024)) +
                              " MiB): ask for less");
        line = method == "tools/call"
                   ? wire::result_json(id, tool_error_result(large.message(), &large))
                   : wire::error_response_json(id, k_internal_error, large.message(), "");
    }
    {
        // Removed before the answer is written, so that a client may use the id again as soon as
        // it has read the answer. In the other order its next request could be refused as still
        // running.
        std::lock_guard lock(running_mutex_);
        running_.erase(id);
    }
    // A cancelled request is not answered.
    if (!cancel.cancelled()) output_.write_line(std::move(line));
}

}  // namespace palomir::helper
