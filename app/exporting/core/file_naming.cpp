/*
 * Turns a file-name template such as "{name}_{sequence}" into the name a sample photo would get,
 * and maps between such templates and the fixed naming choices. FileNameSample::render() copies
 * literal text, hands what stands between braces to value(), and passes the joined result through
 * sanitized(). An absent result marks a malformed template or an unknown token, while a known
 * token without data gives an empty string. The token names are spelled out separately in
 * templateText(), token() and value(), so renaming one means changing all three.
 */
#include "palomir/exporting/file_naming.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include "palomir/exporting/export_text.hpp"

namespace palomir::exporting {

namespace {

// The user-perceived characters of a text, so that a digit followed by a
// combining mark counts once, as the user sees it.
std::vector<QString> graphemes(const QString& text) {
    std::vector<QString> clusters;
    if (text.isEmpty()) {
        return clusters;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // ICU's root rules are compiled into the library; should they be
        // missing, code units are the closest count there is.
        for (const QChar unit : text) {
            clusters.emplace_back(unit);
        }
        return clusters;
    }
    // This constructor aliases the text's UTF-16 buffer instead of copying it, so `text` must stay
    // unchanged while the iterator runs. The boundaries it reports are code-unit offsets, which is
    // what QString::mid() expects.
    const icu::UnicodeString unicode(false, reinterpret_cast<const UChar*>(text.utf16()),
                                     static_cast<int32_t>(text.size()));
    breaks->setText(unicode);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        clusters.push_back(text.mid(start, end - start));
    }
    return clusters;
}

// The text without its last path component's extension: the last dot of that
// component and what follows it. As for paths everywhere, a component that
// starts with its only dot (".hidden"), and "." and "..", have no extension,
// which is also how the backend takes a file's stem.
QString withoutLastExtension(const QString& fileName) {
    // Without a "/" lastIndexOf() gives -1 and the component starts at 0. For
    // "dir.v1/photo.tar.gz" it starts at 7 and its last dot is at 9, so the first 16 units remain:
    // "dir.v1/photo.tar".
    const qsizetype componentStart = fileName.lastIndexOf(QLatin1Char('/')) + 1;
    const QStringView component = QStringView(fileName).mid(componentStart);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    // No dot gives -1 and a leading dot gives 0; ".." needs its own test because its last dot is
    // at 1.
    if (dot <= 0 || component == QLatin1String("..")) {
        return fileName;
    }
    return fileName.left(componentStart + dot);
}

}  // namespace

std::optional<QString> templateText(FileNaming naming) {
    switch (naming) {
        case FileNaming::photoName:
            return QStringLiteral("{name}");
        case FileNaming::fileName:
            return QStringLiteral("{file_name}");
        case FileNaming::dateAndName:
            return QStringLiteral("{capture_date}_{name}");
        case FileNaming::nameAndNumber:
            return QStringLiteral("{name}_{sequence}");
        case FileNaming::custom:
            break;
    }
    // `custom` has no template of its own, so the result is absent and can't equal any text
    // compared in fileNaming().
    return std::nullopt;
}

FileNaming fileNaming(const QString& text) {
    // An empty template counts as "{name}", in step with render(), which gives the photo's name
    // for it. Otherwise the match is exact: one extra space makes the naming `custom`.
    const QString effective = text.isEmpty() ? QStringLiteral("{name}") : text;
    for (const FileNaming naming : kAllFileNamings) {
        if (templateText(naming) == effective) {
            return naming;
        }
    }
    return FileNaming::custom;
}

client::LocalizedText title(FileNaming naming) {
    switch (naming) {
        case FileNaming::photoName:
            return exportText(QStringLiteral("export.name.photoName"));
        case FileNaming::fileName:
            return exportText(QStringLiteral("export.name.fileName"));
        case FileNaming::dateAndName:
            return exportText(QStringLiteral("export.name.dateAndName"));
        case FileNaming::nameAndNumber:
            return exportText(QStringLiteral("export.name.nameAndNumber"));
        case FileNaming::custom:
            break;
    }
    return exportText(QStringLiteral("export.name.custom"));
}

QString token(FileNameField field) {
    switch (field) {
        case FileNameField::name:
            return QStringLiteral("{name}");
        case FileNameField::fileName:
            return QStringLiteral("{file_name}");
        case FileNameField::captureDate:
            return QStringLiteral("{capture_date}");
        case FileNameField::captureTime:
            return QStringLiteral("{capture_time}");
        case FileNameField::camera:
            return QStringLiteral("{camera}");
        case FileNameField::sequence:
            break;
    }
    return QStringLiteral("{sequence}");
}

client::LocalizedText title(FileNameField field) {
    switch (field) {
        case FileNameField::name:
            return exportText(QStringLiteral("export.field.name"));
        case FileNameField::fileName:
            return exportText(QStringLiteral("export.field.fileName"));
        case FileNameField::captureDate:
            return exportText(QStringLiteral("export.field.captureDate"));
        case FileNameField::captureTime:
            return exportText(QStringLiteral("export.field.captureTime"));
        case FileNameField::camera:
            return exportText(QStringLiteral("export.field.camera"));
        case FileNameField::sequence:
            break;
    }
    return exportText(QStringLiteral("export.field.sequence"));
}

// Each round copies the literal text up to the next brace and then one token's value. With the
// name "IMG_1", "{name}_{sequence}" becomes "IMG_1_0001". A "}" without an opening brace, a "{"
// that is never closed and an unknown token, "{}" included, reject the whole template.
std::optional<QString> FileNameSample::render(const QString& text) const {
    if (text.isEmpty()) {
        return sanitized(name);
    }
    QString result;
    qsizetype rest = 0;
    while (rest < text.size()) {
        qsizetype brace = rest;
        while (brace < text.size() && text[brace] != QLatin1Char('{') &&
               text[brace] != QLatin1Char('}')) {
            ++brace;
        }
        if (brace == text.size()) {
            result += QStringView(text).mid(rest);
            break;
        }
        if (text[brace] == QLatin1Char('}')) {
            return std::nullopt;
        }
        // The first "}" closes the token, so braces do not nest: "{a{name}" asks for a token
        // called "a{name", which value() does not know.
        const qsizetype close = text.indexOf(QLatin1Char('}'), brace + 1);
        if (close < 0) {
            return std::nullopt;
        }
        result += QStringView(text).mid(rest, brace - rest);
        const std::optional<QString> fieldValue = value(text.mid(brace + 1, close - brace - 1));
        if (!fieldValue) {
            return std::nullopt;
        }
        result += *fieldValue;
        rest = close + 1;
    }
    // Cleaning comes after joining, so a "/" typed into the template is replaced as well as one
    // from a value. A template whose tokens are all empty, such as "{camera}" without a camera,
    // falls back to the photo's name.
    const QString safe = sanitized(result);
    return safe.isEmpty() ? sanitized(name) : safe;
}

std::optional<QString> FileNameSample::value(const QString& tokenName) const {
    if (tokenName == QLatin1String("name")) {
        return name;
    }
    if (tokenName == QLatin1String("file_name")) {
        // A folder part survives here, and render() later turns its slashes into dashes:
        // "raw/IMG_1.CR3" ends as "raw-IMG_1".
        return withoutLastExtension(fileName);
    }
    if (tokenName == QLatin1String("capture_date") || tokenName == QLatin1String("capture_time")) {
        const std::vector<QString> characters = graphemes(captureTime);
        // Seconds end at index 18, so at least 19 characters are needed. Anything shorter gives an
        // empty value rather than an absent one, which would make render() reject the template.
        if (characters.size() <= 18) {
            return QString();
        }
        if (tokenName == QLatin1String("capture_date")) {
            QString date;
            for (std::size_t index = 0; index < 10; ++index) {
                date += characters[index];
            }
            return date;
        }
        QString time;
        // Picks the digits by position and skips the separators at 13 and 16: "2024:05:17
        // 08:30:45" gives "083045". Nothing checks that the characters are digits.
        for (const std::size_t index : {11, 12, 14, 15, 17, 18}) {
            time += characters[index];
        }
        return time;
    }
    if (tokenName == QLatin1String("camera")) {
        return camera;
    }
    if (tokenName == QLatin1String("sequence")) {
        return QStringLiteral("0001");
    }
    return std::nullopt;
}

// Replaces one character with one "-", so the length never changes and only an empty text gives an
// empty result. A date "2024:05:17" becomes "2024-05-17".
QString FileNameSample::sanitized(const QString& text) {
    QString safe = text;
    for (QChar& character : safe) {
        if (character == QLatin1Char('/') || character == QLatin1Char(':') ||
            character == QChar(u'\0')) {
            character = QLatin1Char('-');
        }
    }
    return safe;
}

}  // namespace palomir::exporting
