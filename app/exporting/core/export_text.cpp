/*
 * Wraps a key as a text of the export string table; the exportWord() overloads look it up at once,
 * the second also filling in arguments.
 */
#include "palomir/exporting/export_text.hpp"

namespace palomir::exporting {

client::LocalizedText exportText(const QString& key) {
    return client::LocalizedText{QString::fromLatin1(kExportStringTable), key};
}

QString exportWord(const char* key) { return exportText(QString::fromLatin1(key)).resolved(); }

QString exportWord(const char* key, const std::vector<client::FormatArgument>& arguments) {
    return client::Strings::launch().format(exportText(QString::fromLatin1(key)), arguments);
}

}  // namespace palomir::exporting
