#include "palomir/exporting/export_text.hpp"

namespace palomir::exporting {

client::LocalizedText exportText(const QString& key) {
    return client::LocalizedText{QString::fromLatin1(kExportStringTable), key};
}

}  // namespace palomir::exporting
