#include "palomir/client/palomir_error.hpp"

#include "palomir/client/wire.hpp"
#include "palomir/v1/error.pb.h"

namespace palomir::client {

PalomirError PalomirError::fromBytes(std::string_view bytes) {
    palomir::v1::Error decoded;
    if (!decodeMessage(bytes, decoded)) {
        return PalomirError(palomir::v1::ERROR_CODE_INTERNAL,
                            "the backend's error could not be read");
    }
    return fromWire(decoded);
}

PalomirError PalomirError::fromWire(const palomir::v1::Error& wire) {
    ErrorDetails details;
    for (const auto& [key, value] : wire.details()) {
        switch (value.kind_case()) {
            case palomir::v1::ErrorDetailValue::kStringValue:
                details.emplace(key,
                                ErrorDetailValue(std::in_place_index<0>, value.string_value()));
                break;
            case palomir::v1::ErrorDetailValue::kIntegerValue:
                details.emplace(key,
                                ErrorDetailValue(std::in_place_index<1>, value.integer_value()));
                break;
            case palomir::v1::ErrorDetailValue::kDoubleValue:
                details.emplace(key,
                                ErrorDetailValue(std::in_place_index<2>, value.double_value()));
                break;
            case palomir::v1::ErrorDetailValue::kBoolValue:
                details.emplace(key, ErrorDetailValue(std::in_place_index<3>, value.bool_value()));
                break;
            case palomir::v1::ErrorDetailValue::KIND_NOT_SET:
                // The backend always sets one kind; a value without one carries
                // no fact and is left out.
                break;
        }
    }
    return PalomirError(static_cast<std::int32_t>(wire.code()), wire.message(), std::move(details));
}

PalomirError PalomirError::fromBytes(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0) return fromBytes(std::string_view());
    return fromBytes(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

// The shared errors are never destroyed: worker threads that outlive main
// (the thumbnail decoders are joined by a static's destructor) still hand
// them to the loads they end while the other statics go.
const PalomirError& PalomirError::hostClosed() {
    static const PalomirError& error =
        *new PalomirError(palomir::v1::ERROR_CODE_CANCELLED, "the host is closed");
    return error;
}

const PalomirError& PalomirError::cancelled() {
    static const PalomirError& error =
        *new PalomirError(palomir::v1::ERROR_CODE_CANCELLED, "the task was cancelled");
    return error;
}

}  // namespace palomir::client
