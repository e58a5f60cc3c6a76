#pragma once

// What a choice on the export settings screen writes into the settings. These
// are the only places where one choice changes another: formats compressed with
// a quality hold 8 bits per channel, and 8 bits never keep a linear colour
// space. The screen and the tests use the same functions. Pure; any thread.
//
// HDR is not touched: whether the HDR rendition is sent follows from the
// format when an export starts.

#include "palomir/exporting/export_choices.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

// Sets the format; JPEG and HEIF also set 8 bits per channel and replace a
// linear colour space by sRGB. PNG and TIFF keep depth and colour space.
void chooseFormat(palomir::v1::ExportSettings& settings, FormatChoice choice);

// Sets the depth; 8 bits also replace a linear colour space by sRGB. The screen
// offers depth only for formats without a quality.
void chooseDepth(palomir::v1::ExportSettings& settings, DepthChoice choice);

// Writes the colour space, one of ColorSpaceChoice::choices(settings).
void chooseColorSpace(palomir::v1::ExportSettings& settings, palomir::v1::ExportColorSpace space);

// `none` removes the frame; a shape is set on the existing frame, or makes a
// new white frame whose caption is unspecified (read as automatic).
void chooseFrame(palomir::v1::ExportSettings& settings, FrameChoice choice);

// Written into the frame; without a frame nothing changes.
void chooseTone(palomir::v1::ExportSettings& settings, ToneChoice choice);
void chooseFrameInfo(palomir::v1::ExportSettings& settings, FrameInfoChoice choice);

}  // namespace palomir::exporting
