#include "palomir/develop/develop_text.hpp"

namespace palomir::develop {

client::LocalizedText developText(const QString& key) {
    return client::LocalizedText{QString::fromLatin1(developStringTable), key};
}

}  // namespace palomir::develop
