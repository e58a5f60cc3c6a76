#pragma once

// One row of the photo grid: the cells of a justified-layout row, each named by
// the version id of its photo. Plain value.

#include <QList>
#include <QSizeF>
#include <QString>

#include "palomir/library/justified_layout.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

struct PhotoRow {
    struct Cell {
        QString id;           // the photo's version id
        qsizetype index = 0;  // position in the library's photos
        QSizeF size;          // as the layout gave it, in points

        friend bool operator==(const Cell&, const Cell&) = default;
    };

    // One cell per item, in item order. Every item's index must be a position in
    // photos: the layout was computed from the same list.
    PhotoRow(const QList<JustifiedLayout::Item>& items,
             const QList<palomir::v1::VersionSummary>& photos);

    QString id;  // the first cell's id, empty for a row without cells
    QList<Cell> cells;
};

}  // namespace palomir::library
