#pragma once

// The photo grid as accessibility sees it: a list whose children are the
// cells that exist, in photo order, each one element named with the photo's
// name as it is, valued with its rating text and selected while its photo is
// selected. GUI thread.

namespace palomir::library {

class PhotoGrid;
class PhotoCell;

// Makes the grids' accessible interfaces; once per process.
void installPhotoGridAccessibility();
// The grid's cells came, went or changed.
void photoGridCellsChanged(PhotoGrid* grid);
// The cell goes: its interface goes with it.
void forgetPhotoGridCell(PhotoGrid* grid, PhotoCell* cell);

}  // namespace palomir::library
