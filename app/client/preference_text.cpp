/*
 * Writes a preference value as compact JSON text and reads it back. Each value becomes an object
 * with a single member whose key names the kind, which keeps apart what plain JSON would merge,
 * such as an integer and a double or a text and a date. toJson() and fromJson() call themselves
 * for the elements of lists and maps, and have to agree on the keys. Text that fromJson() does not
 * accept comes back whole as a string value.
 */
#include "palomir/client/preference_text.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>
#include <optional>

namespace palomir::client {

namespace {

// Joins the call operators of several lambdas into one overload set, so std::visit picks the
// lambda by the type held.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// JSON has no number for NaN or the infinities. They are written as strings, which doubleOfJson()
// must spell the same way.
QJsonValue doubleJson(double number) {
    if (std::isnan(number)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(number)) {
        return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    return number;
}

QJsonObject tagged(const char* tag, QJsonValue value) {
    return QJsonObject{{QLatin1String(tag), std::move(value)}};
}

QJsonObject toJson(const PreferenceValue& value) {
    return std::visit(Overloaded{
                          [](bool flag) { return tagged("b", flag); },
                          [](std::int64_t number) {
                              // Stays a 64-bit integer: as a double, 9007199254740993 would become
                              // 9007199254740992.
                              return tagged("i", QJsonValue(static_cast<qint64>(number)));
                          },
                          [](double number) { return tagged("d", doubleJson(number)); },
                          [](const QString& text) { return tagged("s", text); },
                          [](const QByteArray& bytes) {
                              return tagged("x", QString::fromLatin1(bytes.toBase64()));
                          },
                          [](const QDateTime& instant) {
                              // Keeps the instant but not the zone: 12:00 at +02:00 is written as
                              // 10:00 UTC and read back as UTC.
                              return tagged("t", instant.toUTC().toString(Qt::ISODateWithMs));
                          },
                          [](const PreferenceList& list) {
                              QJsonArray elements;
                              for (const PreferenceValue& element : list) {
                                  elements.append(toJson(element));
                              }
                              return tagged("l", elements);
                          },
                          [](const PreferenceMap& map) {
                              QJsonObject members;
                              for (const auto& [key, member] : map) {
                                  members.insert(key, toJson(member));
                              }
                              return tagged("m", members);
                          },
                      },
                      value.storage());
}

std::optional<double> doubleOfJson(const QJsonValue& json) {
    // True for whole numbers as well. 2.0 may be written as 2, and only the key "d" keeps it a
    // double.
    if (json.isDouble()) {
        return json.toDouble();
    }
    // JSON that is not a string gives an empty text here, matches none of the names and ends in
    // nullopt.
    const QString text = json.toString();
    if (text == QLatin1String("NaN")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == QLatin1String("Infinity")) {
        return std::numeric_limits<double>::infinity();
    }
    if (text == QLatin1String("-Infinity")) {
        return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

// An integer only when the JSON number is whole and exact; a written 1.5 or
// 1e300 under "i" is not one of our texts.
std::optional<std::int64_t> integerOfJson(const QJsonValue& json) {
    if (!json.isDouble()) {
        return std::nullopt;
    }
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 number = json.toInteger(sentinel);
    if (number == sentinel && json.toDouble() != static_cast<double>(sentinel)) {
        return std::nullopt;
    }
    return number;
}

std::optional<PreferenceValue> fromJson(const QJsonValue& json) {
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    // An object with two members has no single kind, so it is refused.
    if (object.size() != 1) {
        return std::nullopt;
    }
    const QString tag = object.begin().key();
    const QJsonValue content = object.begin().value();
    // A known key with content of the wrong type matches no branch and reaches the nullopt at the
    // end.
    if (tag == QLatin1String("b") && content.isBool()) {
        return PreferenceValue(content.toBool());
    }
    if (tag == QLatin1String("i")) {
        if (const auto number = integerOfJson(content)) {
            return PreferenceValue(*number);
        }
        return std::nullopt;
    }
    if (tag == QLatin1String("d")) {
        if (const auto number = doubleOfJson(content)) {
            return PreferenceValue(*number);
        }
        return std::nullopt;
    }
    if (tag == QLatin1String("s") && content.isString()) {
        return PreferenceValue(content.toString());
    }
    if (tag == QLatin1String("x") && content.isString()) {
        // By default Qt skips characters that are not Base64; with this option they make the
        // decoding fail.
        const auto decoded = QByteArray::fromBase64Encoding(
            content.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            return PreferenceValue(*decoded);
        }
        return std::nullopt;
    }
    if (tag == QLatin1String("t") && content.isString()) {
        const QDateTime instant = QDateTime::fromString(content.toString(), Qt::ISODateWithMs);
        if (instant.isValid()) {
            return PreferenceValue(instant.toUTC());
        }
        return std::nullopt;
    }
    if (tag == QLatin1String("l") && content.isArray()) {
        PreferenceList list;
        for (const QJsonValue element : content.toArray()) {
            auto value = fromJson(element);
            // One unreadable element refuses the whole list and every value around it, so nothing
            // comes back partly read.
            if (!value) {
                return std::nullopt;
            }
            list.push_back(std::move(*value));
        }
        return PreferenceValue(std::move(list));
    }
    if (tag == QLatin1String("m") && content.isObject()) {
        PreferenceMap map;
        const QJsonObject members = content.toObject();
        for (auto member = members.begin(); member != members.end(); ++member) {
            auto value = fromJson(member.value());
            if (!value) {
                return std::nullopt;
            }
            map.insert_or_assign(member.key(), std::move(*value));
        }
        return PreferenceValue(std::move(map));
    }
    return std::nullopt;
}

}  // namespace

// The integer 5 becomes {"i":5}, and a list holding it {"l":[{"i":5}]}.
QString preferenceText(const PreferenceValue& value) {
    return QString::fromUtf8(QJsonDocument(toJson(value)).toJson(QJsonDocument::Compact));
}

PreferenceValue preferenceFromText(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        if (auto value = fromJson(document.object())) {
            return std::move(*value);
        }
    }
    // Reached by text that is not JSON, by a JSON array and by an object such as {"i":1.5}; each
    // is returned unchanged as a string.
    return PreferenceValue(text);
}

}  // namespace palomir::client
