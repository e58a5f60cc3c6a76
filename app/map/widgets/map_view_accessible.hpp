#pragma once

// The map view as accessibility sees it: a group whose children are its
// placed marker views, each one element (a button, selected as its marker view
// says) named by its marker view; the default action clicks it and its named
// actions are the marker view's. GUI thread.

namespace palomir::map {

// Makes the map view's accessible interfaces; once per process.
void installMapViewAccessibility();

}  // namespace palomir::map
