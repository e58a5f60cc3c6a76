#pragma once

// What the controls of the export settings sections write into the model's
// settings. Every write is one change of ExportModel::settings, told to its
// observers at once; a choice that touches more than one field makes its
// writes one after the other, so a reader between them sees each step. The
// rules: JPEG and HEIF hold 8 bits per channel, and 8 bits never keep a
// linear colour space. GUI thread, like the model.

#include <cstdint>
#include <optional>

#include "palomir/exporting/export_choices.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

// The range row: a standard picture only, or with its HDR rendition.
enum class RangeChoice { sdr, hdr };
inline constexpr std::array<RangeChoice, 2> kAllRangeChoices{RangeChoice::sdr, RangeChoice::hdr};
RangeChoice rangeChoice(const palomir::v1::ExportSettings& settings);

// JPEG, HEIF, PNG or TIFF exactly; an unspecified or unknown format is
// neither.
bool isLossyFormat(palomir::v1::ExportFormat format);
bool isLosslessFormat(palomir::v1::ExportFormat format);

// The format, then for JPEG and HEIF 8 bits, then sRGB in place of a linear
// space. Writing the format already chosen runs the same steps.
void writeFormat(ExportModel& model, FormatChoice choice);
// The depth, then for eight sRGB in place of a linear space.
void writeDepth(ExportModel& model, DepthChoice choice);
void writeRange(ExportModel& model, RangeChoice choice);
// The space itself, nothing else.
void writeColorSpace(ExportModel& model, palomir::v1::ExportColorSpace space);
// The slider's value as a whole number (never below 0).
void writeQuality(ExportModel& model, double value);

// The three numbers of ExportSize that the size section's sliders show.
enum class SizeField { pixels, megapixels, percentage };
// Long and short edge share the pixels; original, unspecified, dimensions
// and unknown modes have no slider.
std::optional<SizeField> sizeField(palomir::v1::ResizeMode mode);
double sizeValue(const palomir::v1::ExportSettings& settings, SizeField field);
// Only the mode: the numbers of the other modes stay.
void writeResizeMode(ExportModel& model, palomir::v1::ResizeMode mode);
// Pixels drop their fraction (and are never below 0); megapixels and
// percentage are written as given.
void writeSizeValue(ExportModel& model, SizeField field, double value);
// The choice's place in its list plus one: none is OUTPUT_SHARPENING_NONE.
void writeSharpening(ExportModel& model, SharpeningChoice choice);

}  // namespace palomir::exporting
