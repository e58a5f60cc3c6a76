#pragma once

// The filmstrip as accessibility sees it: a list whose children are the
// tiles that have cells, each one element named with the photo's name as
// it is and selected while its photo is current. GUI thread.

namespace palomir::library {

class Filmstrip;
class FilmCell;

// Makes the strips' accessible interfaces; once per process.
void installFilmstripAccessibility();
// The strip's cells came or went.
void filmstripCellsChanged(Filmstrip* strip);
// The cell goes: its interface goes with it.
void forgetFilmstripCell(Filmstrip* strip, FilmCell* cell);

}  // namespace palomir::library
