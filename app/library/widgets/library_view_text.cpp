/*
 * Looks up the library views' texts: a key is paired with the table named by kLibraryViewTable,
 * then resolved through the launch strings, plain or with arguments.
 */
#include "palomir/library/library_view_text.hpp"

namespace palomir::library {

client::LocalizedText viewText(const QString& key) {
    return client::LocalizedText{QString::fromLatin1(kLibraryViewTable), key};
}

QString viewString(const QString& key) { return client::Strings::launch().text(viewText(key)); }

QString viewString(const QString& key, const std::vector<client::FormatArgument>& arguments) {
    return client::Strings::launch().format(viewText(key), arguments);
}

}  // namespace palomir::library
