/*
 * Turns the file choices of the export settings into JSON text for the preference store and back.
 * Writing first reduces the settings to those choices; reading measures the nesting of the text
 * before parsing it, and gives nothing when any step fails.
 */
#include "palomir/exporting/export_preferences.hpp"

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <string>

namespace palomir::exporting {

namespace v1 = palomir::v1;

// Starts from an empty message, so destination, frame, watermark and the rest cannot reach the
// stored text.
v1::ExportSettings fileChoices(const v1::ExportSettings& settings) {
    v1::ExportSettings choices;
    choices.set_format(settings.format());
    choices.set_quality(settings.quality());
    choices.set_bits_per_channel(settings.bits_per_channel());
    choices.set_color_space(settings.color_space());
    return choices;
}

std::optional<QString> fileChoicesText(const v1::ExportSettings& settings) {
    std::string json;
    if (!google::protobuf::util::MessageToJsonString(fileChoices(settings), &json).ok()) {
        return std::nullopt;
    }
    return QString::fromStdString(json);
}

std::optional<v1::ExportSettings> readFileChoices(const QString& text) {
    const std::string json = text.toStdString();
    // Checked before the parser sees the text, so that its depth is bounded by our own limit.
    if (jsonNesting(json) > kFileChoicesNestingLimit) {
        return std::nullopt;
    }
    google::protobuf::util::JsonParseOptions options;
    // An unknown field rejects the whole text, and the model then keeps its defaults.
    options.ignore_unknown_fields = false;
    v1::ExportSettings settings;
    if (!google::protobuf::util::JsonStringToMessage(json, &settings, options).ok()) {
        return std::nullopt;
    }
    return settings;
}

// Counts brackets without validating the text: {"a":[1]} gives 2, while {"a":"[["} gives 1 because
// brackets inside strings are skipped.
int jsonNesting(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '{':
            case '[':
                deepest = std::max(deepest, ++depth);
                break;
            case '}':
            case ']':
                // Held at 0, so surplus closing brackets cannot hide the depth of what follows.
                depth = std::max(depth - 1, 0);
                break;
            default:
                break;
        }
    }
    return deepest;
}

}  // namespace palomir::exporting
