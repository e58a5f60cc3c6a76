#include "palomir/wire/api_error.hpp"

#include "json_rpc_detail.hpp"
#include "palomir/v1/error.pb.h"

namespace palomir::wire {

v1::Error error_message(const Error& error) {
    const auto code = static_cast<int>(error.code());
    PALOMIR_CHECK(v1::ErrorCode_IsValid(code),
                  "backend error codes are palomir.v1.ErrorCode values");
    // Errors quote what they failed on, such as a path or a method name that
    // is not UTF-8. Strings of the wire message must be UTF-8: a peer refuses
    // to parse one that is not, and the JSON printer drops such bytes without
    // a trace. Each stray byte becomes U+FFFD instead.
    v1::Error message;
    message.set_code(static_cast<v1::ErrorCode>(code));
    message.set_message(detail::valid_utf8(error.message()));
    auto& details = *message.mutable_details();
    for (const auto& [key, value] : error.details()) {
        v1::ErrorDetailValue& wire_value = details[detail::valid_utf8(key)];
        switch (value.index()) {
            case 0:
                wire_value.set_string_value(detail::valid_utf8(std::get<0>(value)));
                break;
            case 1:
                wire_value.set_integer_value(std::get<1>(value));
                break;
            case 2:
                wire_value.set_double_value(std::get<2>(value));
                break;
            case 3:
                wire_value.set_bool_value(std::get<3>(value));
                break;
            default:
                PALOMIR_CHECK(false, "every DetailValue alternative has a wire kind");
        }
    }
    return message;
}

std::string serialize_error(const Error& error) {
    std::string bytes;
    const bool serialized = error_message(error).SerializeToString(&bytes);
    PALOMIR_CHECK(serialized, "an error message is far below the protobuf size limit");
    return bytes;
}

Error error_from_message(const v1::Error& message) {
    const int code = message.code();
    if (code == v1::ERROR_CODE_UNSPECIFIED || !v1::ErrorCode_IsValid(code)) {
        return Error(ErrorCode::decode_failed, "a peer sent an error without a valid code")
            .with_detail("value", std::int64_t{code})
            .with_detail("reason", message.message());
    }
    Error error(static_cast<ErrorCode>(code), message.message());
    for (const auto& [key, value] : message.details()) {
        switch (value.kind_case()) {
            case v1::ErrorDetailValue::kStringValue:
                error.with_detail(key, value.string_value());
                break;
            case v1::ErrorDetailValue::kIntegerValue:
                error.with_detail(key, std::int64_t{value.integer_value()});
                break;
            case v1::ErrorDetailValue::kDoubleValue:
                error.with_detail(key, value.double_value());
                break;
            case v1::ErrorDetailValue::kBoolValue:
                error.with_detail(key, value.bool_value());
                break;
            case v1::ErrorDetailValue::KIND_NOT_SET:
                break;  // a value that sets no kind carries nothing to keep
        }
    }
    return error;
}

}  // namespace palomir::wire
