// A connection's requests: each line read is parsed as a JSON-RPC message and
// checked (an exact id of at most 1024 bytes, a method the host allows, at most
// 64 calls in progress, each id unique among them) before it becomes a host
// call; "$/cancel" cancels one. The calls' answers and stream items come back
// on the host queue and are queued for the connection's writer.

#include <fmt/format.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "endpoint_state.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::service::detail {
namespace {

constexpr std::size_t k_calls_per_connection = 64;
// A request id is a handle that a call keeps twice while it runs (in the
// connection's calls and in its pending request); data has no place in it.
constexpr std::size_t k_longest_id = 1024;

constexpr std::int64_t k_parse_error = -32700;

constexpr std::string_view k_stream_message = "palomir.stream.message";
constexpr std::string_view k_cancel = "$/cancel";
constexpr std::string_view k_inexact_id = "a numeric id is smaller than 2^53 in magnitude";
constexpr std::string_view k_long_id = "an id is written in at most 1024 bytes";

// What a call's handlers need to answer it: shared by both handlers, constant.
struct PendingRequest {
    std::weak_ptr<Connection> connection;
    std::string id;
    std::string method;
};

// On the host queue: queues the call's answer. An error line is made here; a
// response goes as its bytes, and the connection's writer prints it (a
// response whose bytes alone could never be queued is printed here, and gets
// its error line).
void complete_request(const PendingRequest& request, CallId call,
                      const Result<std::string>& result) {
    const std::shared_ptr<Connection> connection = request.connection.lock();
    if (connection == nullptr) return;
    Outgoing item;
    if (!result.ok()) {
        item.text =
            Connection::with_line_feed(wire::error_response_json(request.id, result.error()));
    } else {
        item =
            Outgoing{.text = *result, .id = request.id, .method = request.method, .response = true};
        if (item.size() + 1 > connection->unread_limit()) {
            item = Outgoing{};
            item.text = Connection::with_line_feed(
                result_line(request.id, request.method, *result, connection->unread_limit()));
        }
    }
    // The answer is queued as the id leaves the calls, under the same lock:
    // a client that reads the answer and reuses the id, or starts its 65th
    // call, finds the call gone; a reader that waits for the last answers
    // finds each one queued.
    bool wake = false;
    {
        std::lock_guard lock(connection->calls_mutex_);
        wake = connection->queue(std::move(item));
        const auto found = connection->calls_.find(request.id);
        if (found != connection->calls_.end() && found->second == call) {
            connection->calls_.erase(found);
        }
        if (connection->calls_.empty() && connection->calls_done_signal_ >= 0) {
            const std::uint64_t one = 1;
            while (::write(connection->calls_done_signal_, &one, sizeof(one)) < 0 &&
                   errno == EINTR) {
            }
        }
    }
    if (wake) connection->wake_writer();
}

void send_stream_item(const PendingRequest& request, const std::string& bytes) {
    const std::shared_ptr<Connection> connection = request.connection.lock();
    if (connection == nullptr) return;
    const Result<std::string> item = wire::response_to_json(request.method, bytes);
    if (!item.ok()) return;
    connection->send_line(wire::notification_json(
        k_stream_message, fmt::format(R"({{"id":{},"message":{}}})", request.id, *item)));
}

// The id text of a "$/cancel" notification's params, printed as request ids
// are; nothing when the params are no object or name no id.
std::optional<std::string> cancelled_id(const std::string& params) {
    google::protobuf::Struct object;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = false;
    options.case_insensitive_enum_parsing = false;
    if (!google::protobuf::util::JsonStringToMessage(params, &object, options).ok()) {
        return std::nullopt;
    }
    const auto found = object.fields().find("id");
    if (found == object.fields().end()) return std::nullopt;
    // Requests carry only null, number or string ids, so nothing else can name a
    // call; refusing it here also spares printing a large object or array.
    const auto kind = found->second.kind_case();
    if (kind != google::protobuf::Value::kNullValue &&
        kind != google::protobuf::Value::kNumberValue &&
        kind != google::protobuf::Value::kStringValue) {
        return std::nullopt;
    }
    Result<std::string> text = wire::message_to_json(found->second, wire::api_print_options());
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
}

}  // namespace

void SocketEndpoint::State::handle_line(const std::shared_ptr<Connection>& connection,
                                        std::string_view line) {
    Result<wire::JsonRpcMessage> parsed = wire::parse_message(line);
    if (!parsed.ok()) {
        connection->send_line(
            wire::error_response_json(k_null_id, k_parse_error, parsed.error().message(), ""));
        return;
    }
    const wire::JsonRpcMessage& message = *parsed;
    if (!message.id_exact) {
        // Numbers pass through a double: whole ids from 2^53 on could name two
        // calls with one id text, and the id the client sent cannot be echoed.
        connection->send_line(
            wire::error_response_json(k_null_id, k_invalid_request, k_inexact_id, ""));
        return;
    }
    if (message.id && message.id->size() > k_longest_id) {
        connection->send_line(
            wire::error_response_json(k_null_id, k_invalid_request, k_long_id, ""));
        return;
    }
    if (!message.method) {
        connection->send_line(wire::error_response_json(message.id.value_or(std::string(k_null_id)),
                                                        k_invalid_request,
                                                        "a request names its method", ""));
        return;
    }
    if (!message.id) {
        if (*message.method == k_cancel) {
            cancel_by_params(*connection, message.params.value_or("{}"));
        }
        return;
    }
    start_call(connection, *message.id, *message.method, message.params.value_or("{}"));
}

void SocketEndpoint::State::cancel_by_params(Connection& connection,
                                             const std::string& params) const {
    const std::optional<std::string> id = cancelled_id(params);
    if (!id) return;
    std::optional<CallId> call;
    {
        std::lock_guard lock(connection.calls_mutex_);
        const auto found = connection.calls_.find(*id);
        if (found != connection.calls_.end()) call = found->second;
    }
    if (call) callbacks_.cancel(*call);
}

void SocketEndpoint::State::start_call(const std::shared_ptr<Connection>& connection,
                                       const std::string& id, const std::string& method,
                                       const std::string& params) const {
    const auto refuse = [&](const Error& error) {
        connection->send_line(wire::error_response_json(id, error));
    };
    const Result<bool> streams = wire::method_streams(method);
    if (!streams.ok()) return refuse(streams.error());
    if (const Status allowed = callbacks_.check_method(method); !allowed.ok()) {
        return refuse(allowed.error());
    }
    const Result<std::string> request = wire::request_from_json(method, params);
    if (!request.ok()) return refuse(request.error());
    {
        std::lock_guard lock(connection->calls_mutex_);
        if (connection->calls_.contains(id)) {
            return refuse(invalid_argument("id", "ids of calls that have not completed are unique",
                                           "a call with this id has not completed"));
        }
        if (connection->calls_.size() >= k_calls_per_connection) {
            return refuse(
                Error(ErrorCode::too_many_calls,
                      "the connection has as many calls in progress as it may have")
                    .with_detail("limit", static_cast<std::int64_t>(k_calls_per_connection)));
        }
    }

    const auto pending = std::make_shared<const PendingRequest>(
        PendingRequest{.connection = connection->weak(), .id = id, .method = method});
    CompletionHandler on_completion = [pending](CallId call, const Result<std::string>& result) {
        complete_request(*pending, call, result);
    };
    // Held from before the start until the id is recorded, so that a completion
    // that comes at once on the host queue finds the id to remove.
    std::lock_guard lock(connection->calls_mutex_);
    CallId call = 0;
    if (*streams) {
        MessageHandler on_message = [pending](CallId, const std::string& bytes) {
            send_stream_item(*pending, bytes);
        };
        call = callbacks_.start_stream(connection->client(), method, *request,
                                       std::move(on_message), std::move(on_completion));
    } else {
        call = callbacks_.start_unary(connection->client(), method, *request,
                                      std::move(on_completion));
    }
    connection->calls_.emplace(id, call);
}

}  // namespace palomir::service::detail
