#pragma once

// Visible texts of the backend's localisation keys and failures. Every text
// made here is a LocalizedText of the "PalomirClient" table, resolved when it
// is drawn. Stateless; any thread.

#include <QString>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "palomir/client/localized_text.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/v1/adjustment.pb.h"
#include "palomir/v1/error.pb.h"

namespace palomir::client {

namespace BackendText {

// The table that holds the backend's keys.
inline const QString kTableName = QStringLiteral("PalomirClient");

// The text of any backend key, for example a history entry's label.
LocalizedText resource(const QString& key);

}  // namespace BackendText

LocalizedText label(const palomir::v1::Adjustment& adjustment);
LocalizedText label(const palomir::v1::Parameter& parameter);
// An absent parameter counts as one with an empty key.
LocalizedText label(const palomir::v1::LocalParameter& parameter);
// None when the value has no note key, whatever its English note says.
std::optional<LocalizedText> note(const palomir::v1::EnumerationValue& value);

// The key of a failure's text: "error." and the code's case name, the
// generated enumeration's value name without "ERROR_CODE_" in lower camel case
// ("error.fileMissing"); "error.decodeUnsupported.system" for an unsupported
// decode whose "needs" detail is the text "system_raw_support"; and
// "error.decodeFailed.empty" for a failed decode whose "empty" detail is true
// (the file holds no byte); and "error.UNRECOGNIZED(703)" for a number that is
// no code. `needs` and `empty` are the failure's details of those names, null
// when it has none.
QString errorTextKey(std::int64_t code, const palomir::v1::ErrorDetailValue* needs,
                     const palomir::v1::ErrorDetailValue* empty = nullptr);

// The file a failure names: its "path" detail when that is a non-empty text,
// else its "catalog" detail when that is one, else none.
std::optional<QString> errorPath(const palomir::v1::ErrorDetailValue* path,
                                 const palomir::v1::ErrorDetailValue* catalog);

// The same for the wire record of a failure.
QString textKey(const palomir::v1::Error& error);
LocalizedText localizedText(const palomir::v1::Error& error);
std::optional<QString> path(const palomir::v1::Error& error);

// The same for a call's failure, whose details are plain values.
QString textKey(const PalomirError& error);
LocalizedText localizedText(const PalomirError& error);
std::optional<QString> path(const PalomirError& error);

namespace detail {

// The detail of a key in a map of details keyed by text (std::string or
// QString), whether the map's iterators give pairs or values.
template <typename Details>
const palomir::v1::ErrorDetailValue* findDetail(const Details& details, const char* key) {
    const auto found = details.find(typename Details::key_type(key));
    if (found == details.end()) {
        return nullptr;
    }
    if constexpr (requires { found->second; }) {
        return &found->second;
    } else {
        return &found.value();
    }
}

}  // namespace detail

// A failure record with a numeric `code` and a map of `details`, such as the
// client's error of a call.
template <typename Error>
concept ErrorRecord = requires(const Error& error) {
    { error.code } -> std::convertible_to<std::int64_t>;
    detail::findDetail(error.details, "path");
};

template <ErrorRecord Error>
QString textKey(const Error& error) {
    return errorTextKey(static_cast<std::int64_t>(error.code),
                        detail::findDetail(error.details, "needs"),
                        detail::findDetail(error.details, "empty"));
}

template <ErrorRecord Error>
LocalizedText localizedText(const Error& error) {
    return BackendText::resource(textKey(error));
}

template <ErrorRecord Error>
std::optional<QString> path(const Error& error) {
    return errorPath(detail::findDetail(error.details, "path"),
                     detail::findDetail(error.details, "catalog"));
}

}  // namespace palomir::client
