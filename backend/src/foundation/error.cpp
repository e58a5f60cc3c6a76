/*
 * Builds error values, gives their codes text names and turns a whole error into text for logs. An
 * Error gets its code and message at construction and gathers details through with_detail, which
 * stores one value per key. describe_error joins the code's name, the message and the details, and
 * leaves the form of each value to append_value, which picks it by the variant's index. Nothing
 * here locks, so an Error that is still being given details belongs to one thread.
 */
#include "palomir/foundation/error.hpp"

#include <fmt/format.h>

namespace palomir {
namespace {

// A backslash goes before each quote and backslash, so a quote inside the text can't be taken for
// its end: a"b comes out as "a\"b".
void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// The case numbers follow the order of the alternatives in DetailValue, so a change to that order
// or a new alternative needs a matching change here. An index without a case ends the process.
void append_value(std::string& out, const DetailValue& value) {
    switch (value.index()) {
        case 0:
            append_quoted(out, std::get<0>(value));
            return;
        case 1:
            out += fmt::format("{}", std::get<1>(value));
            return;
        case 2:
            // fmt writes the shortest form that reads back as the same double.
            out += fmt::format("{}", std::get<2>(value));
            return;
        case 3:
            out += std::get<3>(value) ? "true" : "false";
            return;
        default:
            PALOMIR_CHECK(false, "every DetailValue alternative has a text form");
    }
}

}  // namespace

Error::Error(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {
    PALOMIR_CHECK(code != ErrorCode::unspecified,
                  "an Error must carry a specific error code, not unspecified");
}

// For a named error: the detail is added in place and the reference allows further calls on the
// same object.
Error& Error::with_detail(std::string key, DetailValue value) & {
    details_.insert_or_assign(std::move(key), std::move(value));
    return *this;
}

// For a temporary: the result is moved out by value, so a chain that ends in a return or an
// initialisation holds no reference to the dead temporary.
Error Error::with_detail(std::string key, DetailValue value) && {
    details_.insert_or_assign(std::move(key), std::move(value));
    return std::move(*this);
}

std::string_view error_code_name(ErrorCode code) {
    switch (code) {
        case ErrorCode::unspecified:
            return "UNSPECIFIED";
        case ErrorCode::invalid_argument:
            return "INVALID_ARGUMENT";
        case ErrorCode::not_found:
            return "NOT_FOUND";
        case ErrorCode::cancelled:
            return "CANCELLED";
        case ErrorCode::internal:
            return "INTERNAL";
        case ErrorCode::out_of_memory:
            return "OUT_OF_MEMORY";
        case ErrorCode::file_missing:
            return "FILE_MISSING";
        case ErrorCode::file_read_failed:
            return "FILE_READ_FAILED";
        case ErrorCode::file_write_failed:
            return "FILE_WRITE_FAILED";
        case ErrorCode::decode_failed:
            return "DECODE_FAILED";
        case ErrorCode::decode_unsupported:
            return "DECODE_UNSUPPORTED";
        case ErrorCode::catalog_locked:
            return "CATALOG_LOCKED";
        case ErrorCode::catalog_version_unsupported:
            return "CATALOG_VERSION_UNSUPPORTED";
        case ErrorCode::catalog_duplicate:
            return "CATALOG_DUPLICATE";
        case ErrorCode::invalid_parameter:
            return "INVALID_PARAMETER";
        case ErrorCode::revision_conflict:
            return "REVISION_CONFLICT";
        case ErrorCode::document_version_unsupported:
            return "DOCUMENT_VERSION_UNSUPPORTED";
        case ErrorCode::gpu_memory_budget_exceeded:
            return "GPU_MEMORY_BUDGET_EXCEEDED";
        case ErrorCode::gpu_unsupported:
            return "GPU_UNSUPPORTED";
        case ErrorCode::gpu_execution_failed:
            return "GPU_EXECUTION_FAILED";
        case ErrorCode::model_not_installed:
            return "MODEL_NOT_INSTALLED";
        case ErrorCode::model_checksum_mismatch:
            return "MODEL_CHECKSUM_MISMATCH";
        case ErrorCode::model_load_failed:
            return "MODEL_LOAD_FAILED";
        case ErrorCode::model_inference_failed:
            return "MODEL_INFERENCE_FAILED";
        case ErrorCode::model_download_failed:
            return "MODEL_DOWNLOAD_FAILED";
        case ErrorCode::read_only_host:
            return "READ_ONLY_HOST";
        case ErrorCode::method_unavailable:
            return "METHOD_UNAVAILABLE";
        case ErrorCode::too_many_calls:
            return "TOO_MANY_CALLS";
    }
    // Reached only by a number cast to ErrorCode that matches no enumerator. With no default label
    // above, compilers can warn when a new code lacks a name.
    return {};
}

// The braces appear only when there are details, which come in the map's key order, not the order
// they were added.
std::string describe_error(const Error& error) {
    std::string out(error_code_name(error.code()));
    out += ": ";
    out += error.message();
    if (!error.details().empty()) {
        out += " {";
        bool first = true;
        for (const auto& [key, value] : error.details()) {
            if (!first) out += ", ";
            first = false;
            out += key;
            out.push_back('=');
            append_value(out, value);
        }
        out.push_back('}');
    }
    return out;
}

// Described, the result reads like INVALID_ARGUMENT: bad size {argument="size",
// reason="negative"}.
Error invalid_argument(std::string argument, std::string reason, std::string message) {
    return Error(ErrorCode::invalid_argument, std::move(message))
        .with_detail("argument", std::move(argument))
        .with_detail("reason", std::move(reason));
}

}  // namespace palomir
