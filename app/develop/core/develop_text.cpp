/*
 * Ties a key to the develop string table and resolves it through the launch strings; narrow keys
 * are read as UTF-8.
 */
#include "palomir/develop/develop_text.hpp"

#include "palomir/client/strings.hpp"

namespace palomir::develop {

client::LocalizedText developText(const QString& key) {
    return client::LocalizedText{QString::fromLatin1(kDevelopStringTable), key};
}

QString developWord(const QString& key) { return client::Strings::launch().text(developText(key)); }

QString developWord(const char* key) { return developWord(QString::fromUtf8(key)); }

}  // namespace palomir::develop
