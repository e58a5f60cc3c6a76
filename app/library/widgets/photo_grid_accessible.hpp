#pragma once

// The photo grid as accessibility sees it: a list whose children are the
// arrivals' tiles, then the cells that exist, in photo order; a tile is one
// element named with the arrival's name and valued with its progress, a cell
// one element named with the photo's name as it is and valued with its
// rating text; each is selected while its arrival or photo is. GUI thread.

namespace palomir::library {

class PhotoGrid;
class PhotoCell;

// Makes the grids' accessible interfaces; once per process.
void installPhotoGridAccessibility();
// The grid's cells came, went or changed.
void photoGridCellsChanged(PhotoGrid* grid);
// The tiles of arrivals no longer shown (all of them: every tile) lose
// their interfaces.
void forgetPhotoGridTiles(PhotoGrid* grid, bool all);
// The cell goes: its interface goes with it.
void forgetPhotoGridCell(PhotoGrid* grid, PhotoCell* cell);

}  // namespace palomir::library
