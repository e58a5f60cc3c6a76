// The develop module's texts as the lens tests expect to read them.

#pragma once

#include <QString>
#include <cstdint>

#include "palomir/client/strings.hpp"
#include "palomir/develop/develop_text.hpp"

namespace palomir::develop {

inline QString word(const char* key) {
    return client::Strings::launch().text(developText(QString::fromLatin1(key)));
}

inline QString counted(const char* key, std::int64_t count) {
    return client::Strings::launch().format(developText(QString::fromLatin1(key)), {count});
}

}  // namespace palomir::develop
