#pragma once

// How exported files are named: the named schemes that stand for fixed
// templates, the fields a custom template can hold, and the example name one
// photo's values give, which is also how a template is judged valid.
//
// A template is literal text with tokens "{" name "}"; the token names are
// "name", "file_name", "capture_date", "capture_time", "camera" and "sequence",
// matched exactly. Braces never appear outside tokens and tokens do not nest.
// The backend expands the template when it writes; this is only its preview.
// Plain values and pure functions; any thread.

#include <QString>
#include <array>
#include <optional>

#include "palomir/client/localized_text.hpp"

namespace palomir::exporting {

enum class FileNaming { photoName, fileName, dateAndName, nameAndNumber, custom };

// In the order the naming picker lists them.
inline constexpr std::array<FileNaming, 5> kAllFileNamings{
    FileNaming::photoName, FileNaming::fileName, FileNaming::dateAndName, FileNaming::nameAndNumber,
    FileNaming::custom};

// The scheme's template; `custom` has none.
std::optional<QString> templateText(FileNaming naming);
// The scheme whose template equals the text exactly (case and blanks count);
// the empty text stands for "{name}"; every other text is `custom`.
FileNaming fileNaming(const QString& templateText);
client::LocalizedText title(FileNaming naming);

enum class FileNameField { name, fileName, captureDate, captureTime, camera, sequence };

// In the order the template editor shows their buttons.
inline constexpr std::array<FileNameField, 6> kAllFileNameFields{
    FileNameField::name,        FileNameField::fileName, FileNameField::captureDate,
    FileNameField::captureTime, FileNameField::camera,   FileNameField::sequence};

// The token that inserts the field, braces included.
QString token(FileNameField field);
client::LocalizedText title(FileNameField field);

// The values of one photo that a template draws on.
struct FileNameSample {
    // The photo's name.
    QString name;
    // The name of the photo's file, with its extension.
    QString fileName;
    // "YYYY-MM-DDTHH:MM:SS", possibly followed by more characters.
    QString captureTime;
    // The camera's name.
    QString camera;

    // The file name (without extension) the template gives for this sample, or
    // absent when the template is not valid: a "}" outside a token, a "{"
    // without its "}", or a token name that is not a field. Literal text and
    // values are sanitized together at the end; an empty template, or a result
    // that comes out empty, gives the sanitized photo name.
    std::optional<QString> render(const QString& templateText) const;

    // A token's value for this sample (the name without braces), absent for a
    // name that is not a token. Characters are grapheme clusters: the capture
    // date is the first 10 of `captureTime` and the capture time its 11th–12th,
    // 14th–15th and 17th–18th (from 0), both empty unless it has more than 18.
    // "file_name" is `fileName` without the last dot of its last path component
    // and what follows it (a leading dot, as in ".hidden", starts no
    // extension); "sequence" is "0001".
    std::optional<QString> value(const QString& tokenName) const;

    // Every "/", ":" and NUL becomes "-"; everything else stays, in order.
    static QString sanitized(const QString& text);

    friend bool operator==(const FileNameSample&, const FileNameSample&) = default;
};

}  // namespace palomir::exporting
