/*
 * Turns the items of one justified-layout row into cells pairing a photo's version id with its
 * index and size; the first cell's id also serves as the row's id.
 */
#include "palomir/library/photo_row.hpp"

namespace palomir::library {

PhotoRow::PhotoRow(const QList<JustifiedLayout::Item>& items,
                   const QList<palomir::v1::VersionSummary>& photos) {
    cells.reserve(items.size());
    for (const JustifiedLayout::Item& item : items) {
        Q_ASSERT(item.index >= 0 && item.index < photos.size());
        cells.push_back(
            Cell{QString::fromStdString(photos[item.index].version_id()), item.index, item.size});
    }
    if (!cells.isEmpty()) {
        id = cells.front().id;
    }
}

}  // namespace palomir::library
