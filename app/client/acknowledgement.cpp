/*
 * Turns a JSON file of acknowledgement entries into a filtered list. Bytes pass through
 * decodeFile, then decodeEntry for each component. The file-reading overload of load then drops
 * excluded names and fills the version into notices. Decoding is all or nothing: one malformed
 * entry discards the whole list, and a caller sees an empty vector, the same as for a file that
 * cannot be opened.
 */
#include "palomir/client/acknowledgement.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace palomir::client {

namespace {

const QString kCompiledInFile = QStringLiteral(":/palomir/Acknowledgements.json");

// A missing key reads as an undefined value, so the one type test covers absent, null and wrongly
// typed values. Without it, toString() would turn a number into an empty text. An empty string in
// the file still passes.
std::optional<QString> requiredText(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

// One entry, or none when a required key is missing, null or of another type.
std::optional<Acknowledgement> decodeEntry(const QJsonValue& json) {
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    Acknowledgement entry;
    // Pairs each required key with the member it fills, so a further required text needs one more
    // row here. The pointers refer to the local entry and are used before it is returned.
    const std::pair<QLatin1String, QString*> fields[] = {
        {QLatin1String("group"), &entry.group},     {QLatin1String("name"), &entry.name},
        {QLatin1String("version"), &entry.version}, {QLatin1String("license"), &entry.license},
        {QLatin1String("source"), &entry.source},
    };
    for (const auto& [key, field] : fields) {
        const auto text = requiredText(object, key);
        if (!text) {
            return std::nullopt;
        }
        *field = *text;
    }
    // The notice may be absent or null, which leaves the member unset. Any other type, such as a
    // number, rejects the entry.
    const QJsonValue notice = object.value(QLatin1String("notice"));
    if (notice.isString()) {
        entry.notice = notice.toString();
    } else if (!notice.isUndefined() && !notice.isNull()) {
        return std::nullopt;
    }
    const QJsonValue texts = object.value(QLatin1String("texts"));
    if (!texts.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue element : texts.toArray()) {
        const QJsonObject text = element.toObject();
        const auto title = requiredText(text, QLatin1String("title"));
        const auto body = requiredText(text, QLatin1String("text"));
        // An element that is no object converts to an empty one, so the two lookups above are
        // harmless and this test refuses it.
        if (!element.isObject() || !title || !body) {
            return std::nullopt;
        }
        entry.texts.push_back({*title, *body});
    }
    return entry;
}

std::optional<std::vector<Acknowledgement>> decodeFile(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue components = document.object().value(QLatin1String("components"));
    if (!components.isArray()) {
        return std::nullopt;
    }
    std::vector<Acknowledgement> entries;
    for (const QJsonValue element : components.toArray()) {
        auto entry = decodeEntry(element);
        if (!entry) {
            return std::nullopt;
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace

std::vector<Acknowledgement> Acknowledgement::load(const QString& version,
                                                   const QSet<QString>& excluding) {
    return load(kCompiledInFile, version, excluding);
}

std::vector<Acknowledgement> Acknowledgement::load(const QString& fileName, const QString& version,
                                                   const QSet<QString>& excluding) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A read that breaks off can still return bytes, so the file's error state is checked as well
    // as the decoding.
    auto entries = decodeFile(file.readAll());
    if (!entries || file.error() != QFileDevice::NoError) {
        return {};
    }
    // The token is lower case with hyphens for spaces: "1.2 Beta 3" becomes "1.2-beta-3".
    const QString token = version.toLower().replace(u' ', u'-');
    std::vector<Acknowledgement> kept;
    for (Acknowledgement& entry : *entries) {
        // Names must match exactly, case included.
        if (excluding.contains(entry.name)) {
            continue;
        }
        if (entry.notice) {
            entry.notice->replace(QLatin1String("{version}"), token);
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

}  // namespace palomir::client
