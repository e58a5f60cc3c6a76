#pragma once
// A photo's picture from the library's thumbnail store, as the develop screen
// and the export page ask it: the picture or none, and none once the library
// is gone.
#include <QImage>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>

#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::shell {

// A coroutine of its own, not a capturing lambda: the frame keeps its copy of
// the pointer whatever becomes of the closure.
client::Task<std::optional<QImage>> libraryPicture(QPointer<library::LibraryModel> library,
                                                   QString id, std::int64_t longEdge);

}  // namespace palomir::shell
