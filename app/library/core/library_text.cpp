/*
 * Pairs a text key with the name of the library's string table.
 */
#include "palomir/library/library_text.hpp"

namespace palomir::library {

client::LocalizedText libraryText(const QString& key) {
    return client::LocalizedText{QString::fromLatin1(kLibraryStringTable), key};
}

}  // namespace palomir::library
