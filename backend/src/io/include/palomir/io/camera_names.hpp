#pragma once

// The camera as the catalog names it, one way for every kind of file: the
// maker in one spelling (a RAW reader's "Nikon" and a JPEG's Exif "NIKON
// CORPORATION" are one maker) and the model without the maker repeated in it.
// Only the catalog's names are cleaned; the Exif written on export keeps the
// camera's own words.

#include <string>
#include <string_view>

#include "palomir/io/raw_metadata.hpp"

namespace palomir::io {

// The maker's one spelling for a spelling a camera writes (compared without
// regard to ASCII case, spaces around it dropped); an unknown maker as given,
// without the spaces around it.
std::string normal_maker(std::string_view maker);

// `maker` and `model` as one name: the normal maker, then the model with any
// spelling of the same maker at its start taken away, joined by one space;
// either alone when the other is empty.
std::string clean_camera_name(std::string_view maker, std::string_view model);

// The camera of `names`: the normalised make and model where the reader gives
// them, else the file's own, cleaned as above.
std::string camera_name(const CameraNames& names);

// A camera name joined before it was cleaned (an older catalog's): cleaned
// when it begins with a known spelling of a maker, else unchanged. Cleaning
// a clean name changes nothing.
std::string cleaned_camera_text(std::string_view text);

}  // namespace palomir::io
