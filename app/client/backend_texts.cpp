/*
 * Maps backend errors, adjustments and parameters to keys in a table of localized texts. Errors
 * come in two forms, the wire message and the client's PalomirError; details of the latter are
 * converted to wire values so that errorTextKey and errorPath apply one set of rules to both. The
 * functions here build keys and pick out paths; they do not look up the text itself.
 */
#include "palomir/client/backend_texts.hpp"

#include <limits>
#include <type_traits>
#include <variant>

#include "palomir/v1/error_code.pb.h"

namespace palomir::client {

namespace {

// Accepts null, so callers can pass on the result of a failed lookup unchecked.
bool isText(const palomir::v1::ErrorDetailValue* detail) {
    return detail && detail->kind_case() == palomir::v1::ErrorDetailValue::kStringValue;
}

// "ERROR_CODE_FILE_READ_FAILED" gives "fileReadFailed".
QString caseName(const std::string& valueName) {
    constexpr std::string_view prefix = "ERROR_CODE_";
    std::string_view words(valueName);
    if (words.starts_with(prefix)) {
        words.remove_prefix(prefix.size());
    }
    QString name;
    // An underscore is dropped and marks the next character as a word start. The second flag keeps
    // the very first letter small, so "FILE_READ" gives "fileRead" and not "FileRead".
    bool wordStart = true;
    bool first = true;
    for (const char c : words) {
        if (c == '_') {
            wordStart = true;
            continue;
        }
        const QChar letter = QChar::fromLatin1(c);
        name.append(wordStart && !first ? letter.toUpper() : letter.toLower());
        wordStart = false;
        first = false;
    }
    return name;
}

// A call's detail as the wire carries it, so that one rule reads both.
std::optional<palomir::v1::ErrorDetailValue> wireDetail(const PalomirError& error,
                                                        const char* key) {
    const auto found = error.details.find(key);
    if (found == error.details.end()) {
        return std::nullopt;
    }
    palomir::v1::ErrorDetailValue detail;
    std::visit(
        [&detail](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::string>) {
                detail.set_string_value(value);
            } else if constexpr (std::is_same_v<Value, std::int64_t>) {
                detail.set_integer_value(value);
            } else if constexpr (std::is_same_v<Value, double>) {
                detail.set_double_value(value);
            } else {
                // Every alternative not named above lands here, so a new detail type needs its own
                // branch before this one.
                detail.set_bool_value(value);
            }
        },
        found->second);
    return detail;
}

// The pointer is valid just as long as the optional it points into. The callers below pass
// temporaries, which live until the end of the full expression and so through the call that uses
// the pointer; storing the result in a variable first would leave it dangling.
const palomir::v1::ErrorDetailValue* pointer(
    const std::optional<palomir::v1::ErrorDetailValue>& detail) {
    return detail ? &*detail : nullptr;
}

}  // namespace

LocalizedText BackendText::resource(const QString& key) { return {kTableName, key}; }

LocalizedText label(const palomir::v1::Adjustment& adjustment) {
    return BackendText::resource(QString::fromStdString(adjustment.label_key()));
}

LocalizedText label(const palomir::v1::Parameter& parameter) {
    return BackendText::resource(QString::fromStdString(parameter.label_key()));
}

LocalizedText label(const palomir::v1::LocalParameter& parameter) {
    // An absent parameter reads as the default Parameter, whose key is empty.
    return label(parameter.parameter());
}

// An empty key means the value has no note, so none is returned instead of a text with an empty
// key.
std::optional<LocalizedText> note(const palomir::v1::EnumerationValue& value) {
    if (value.note_key().empty()) {
        return std::nullopt;
    }
    return BackendText::resource(QString::fromStdString(value.note_key()));
}

QString errorTextKey(std::int64_t code, const palomir::v1::ErrorDetailValue* needs,
                     const palomir::v1::ErrorDetailValue* empty) {
    // The range is tested before the cast because ErrorCode_IsValid takes an int. Without it,
    // 4294967297 could be narrowed to 1 and pass for that code.
    const bool known = code >= std::numeric_limits<int>::min() &&
                       code <= std::numeric_limits<int>::max() &&
                       palomir::v1::ErrorCode_IsValid(static_cast<int>(code));
    if (!known) {
        // The number is kept in the key: a code of 123456 that the enumeration lacks gives
        // "error.UNRECOGNIZED(123456)".
        return QStringLiteral("error.UNRECOGNIZED(%1)").arg(code);
    }
    // Two codes have a more specific text, chosen by a detail. A detail that is absent, of another
    // type or of another value falls through to the general key below.
    if (code == palomir::v1::ERROR_CODE_DECODE_UNSUPPORTED && isText(needs) &&
        needs->string_value() == "system_raw_support") {
        return QStringLiteral("error.decodeUnsupported.system");
    }
    if (code == palomir::v1::ERROR_CODE_DECODE_FAILED && empty &&
        empty->kind_case() == palomir::v1::ErrorDetailValue::kBoolValue && empty->bool_value()) {
        return QStringLiteral("error.decodeFailed.empty");
    }
    const auto value = static_cast<palomir::v1::ErrorCode>(code);
    // The key is derived from the enumerator's name, so renaming an enumerator changes the key,
    // and the table has to follow.
    return QStringLiteral("error.") + caseName(palomir::v1::ErrorCode_Name(value));
}

// The "path" detail wins over "catalog". One that is missing, empty or not text is passed over,
// and with neither usable there is no path.
std::optional<QString> errorPath(const palomir::v1::ErrorDetailValue* path,
                                 const palomir::v1::ErrorDetailValue* catalog) {
    for (const auto* detail : {path, catalog}) {
        if (isText(detail) && !detail->string_value().empty()) {
            return QString::fromStdString(detail->string_value());
        }
    }
    return std::nullopt;
}

QString textKey(const palomir::v1::Error& error) {
    return errorTextKey(static_cast<int>(error.code()),
                        detail::findDetail(error.details(), "needs"),
                        detail::findDetail(error.details(), "empty"));
}

LocalizedText localizedText(const palomir::v1::Error& error) {
    return BackendText::resource(textKey(error));
}

std::optional<QString> path(const palomir::v1::Error& error) {
    return errorPath(detail::findDetail(error.details(), "path"),
                     detail::findDetail(error.details(), "catalog"));
}

// Converts just the two details that influence the key; the error's message plays no part.
QString textKey(const PalomirError& error) {
    return errorTextKey(error.code, pointer(wireDetail(error, "needs")),
                        pointer(wireDetail(error, "empty")));
}

LocalizedText localizedText(const PalomirError& error) {
    return BackendText::resource(textKey(error));
}

std::optional<QString> path(const PalomirError& error) {
    return errorPath(pointer(wireDetail(error, "path")), pointer(wireDetail(error, "catalog")));
}

}  // namespace palomir::client
