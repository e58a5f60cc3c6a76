/*
 * Turns a socket path and pid into one line of JSON, and reads such a record back from a catalog
 * folder. Reading goes in stages: file status, bytes, JSON, members, pid range. A stage that fails
 * ends it with an error from discovery_file_error, while a missing file is a success without a
 * value, so callers can tell no record from a bad one.
 */
#include "palomir/wire/discovery.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>

#include "json_rpc_detail.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::wire {
namespace {

constexpr const char* discovery_file_name = "host.json";
constexpr std::string_view members_reason = "the file does not hold \"socket\" and \"pid\"";

// unique_ptr does not call its deleter on null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file, or none when it cannot be opened or read (a folder opens on
// Linux and fails only when read).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, count);
    }
    // fread returns 0 both at the end and on an error; without this check a partly read file would
    // pass for a whole one.
    if (std::ferror(file.get()) != 0) {
        return std::nullopt;
    }
    return text;
}

// A pid is a whole number from 1 up; one that does not fit the 32-bit pid is
// refused like any other value that cannot be a process identifier.
std::optional<std::int32_t> pid_from(const google::protobuf::Value& value) {
    if (value.kind_case() != google::protobuf::Value::kNumberValue) {
        return std::nullopt;
    }
    const double number = value.number_value();
    // The range is checked before the cast, because converting a double outside the target's range
    // is undefined. 2147483647 passes; 2147483648, 12.5 and 0 are refused, and NaN fails the trunc
    // comparison since it equals nothing.
    if (number < 1 || std::trunc(number) != number ||
        number > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

}  // namespace

std::string discovery_json(const Discovery& discovery) {
    google::protobuf::Value socket;
    socket.set_string_value(discovery.socket_path.string());
    // A string prints the same under any options.
    Result<std::string> socket_json =
        message_to_json(socket, google::protobuf::util::JsonPrintOptions());
    PALOMIR_CHECK(socket_json.ok(), "a string value prints as JSON");
    // Doubled braces are fmt's escape for one. The printed socket text brings its own quotes and
    // escapes, giving for example {"socket":"/run/a.sock","pid":42}.
    return fmt::format("{{\"socket\":{},\"pid\":{}}}\n", *socket_json, discovery.pid);
}

Result<std::optional<Discovery>> read_discovery_file(const std::filesystem::path& catalog) {
    const std::filesystem::path path = catalog / discovery_file_name;

    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    // Tested before the error code, which status() may also set for a missing path; the other
    // order would report an absent file as a failure.
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::optional<Discovery>();
    }
    if (code) {
        return discovery_file_error(path, code.message());
    }
    if (status.type() == std::filesystem::file_type::none) {
        return std::optional<Discovery>();
    }

    const std::optional<std::string> text = read_whole_file(path);
    if (!text) {
        return discovery_file_error(path, "the file cannot be read");
    }
    const Result<google::protobuf::Value> read = detail::parse_json_value(*text);
    if (!read || read->kind_case() != google::protobuf::Value::kStructValue) {
        return discovery_file_error(path, "the file is not a JSON object");
    }
    const auto& members = read->struct_value().fields();
    const auto socket = members.find("socket");
    const auto pid_member = members.find("pid");
    // The order matters: the end check must precede the dereference. Members with other names are
    // ignored.
    if (socket == members.end() ||
        socket->second.kind_case() != google::protobuf::Value::kStringValue ||
        pid_member == members.end()) {
        return discovery_file_error(path, std::string(members_reason));
    }
    const std::optional<std::int32_t> pid = pid_from(pid_member->second);
    if (!pid) {
        return discovery_file_error(path, std::string(members_reason));
    }
    return std::optional<Discovery>(
        Discovery{.socket_path = socket->second.string_value(), .pid = *pid});
}

Error discovery_file_error(const std::filesystem::path& path, std::string reason) {
    return Error(ErrorCode::file_read_failed, "the catalog's discovery file cannot be read")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

}  // namespace palomir::wire
