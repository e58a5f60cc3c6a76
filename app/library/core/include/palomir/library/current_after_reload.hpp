#pragma once

// Which photo is current after the photo list was replaced.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

// The first id among `photos` of: the entries of `previous` before `current`,
// nearest first, then those after it, nearest first. When `current` is absent
// or not in `previous`, or none of those entries is still listed: the first
// photo's id, or nothing for an empty list.
std::optional<QString> currentAfterReload(const std::optional<QString>& current,
                                          const QStringList& previous,
                                          const std::vector<palomir::v1::VersionSummary>& photos);

}  // namespace palomir::library
