/*
 * Reads and writes single export settings, with each change going through the model's
 * mutateSettings. Choosing a format or a depth can change other settings too: a format with
 * quality sets 8 bits per channel, and both that and choosing 8 bits replace a linear colour space
 * with sRGB. Numbers arrive as doubles and are made whole where the field is an integer.
 */
#include "palomir/exporting/setting_writes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "palomir/exporting/color_space_choice.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

// Looks at the model's current space and leaves any that is not linear as it is.
void dropLinearSpace(ExportModel& model) {
    if (ColorSpaceChoice::isLinear(model.settings().color_space())) {
        writeColorSpace(model, v1::EXPORT_COLOR_SPACE_SRGB);
    }
}

// Limits the value before the cast, because converting an out-of-range double to an integer is
// undefined. NaN, infinities, zero and negative values give 0, and too large ones the greatest
// 32-bit value. 79.6 gives 80 with `round` and 79 without.
std::uint32_t wholeNumber(double value, bool round) {
    if (!std::isfinite(value) || value <= 0) return 0;
    const double whole = round ? std::round(value) : std::trunc(value);
    return std::uint32_t(std::min(whole, double(std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace

RangeChoice rangeChoice(const v1::ExportSettings& settings) {
    return settings.hdr() ? RangeChoice::hdr : RangeChoice::sdr;
}

bool isLossyFormat(v1::ExportFormat format) {
    return format == v1::EXPORT_FORMAT_JPEG || format == v1::EXPORT_FORMAT_HEIF;
}

bool isLosslessFormat(v1::ExportFormat format) {
    return format == v1::EXPORT_FORMAT_PNG || format == v1::EXPORT_FORMAT_TIFF;
}

void writeFormat(ExportModel& model, FormatChoice choice) {
    model.mutateSettings([&](v1::ExportSettings& s) { s.set_format(format(choice)); });
    // One way only: going back to a format without quality does not bring back the earlier depth
    // or colour space.
    if (hasQuality(choice)) {
        model.mutateSettings([](v1::ExportSettings& s) { s.set_bits_per_channel(8); });
        dropLinearSpace(model);
    }
}

void writeDepth(ExportModel& model, DepthChoice choice) {
    model.mutateSettings([&](v1::ExportSettings& s) { s.set_bits_per_channel(bits(choice)); });
    if (choice == DepthChoice::eight) dropLinearSpace(model);
}

void writeRange(ExportModel& model, RangeChoice choice) {
    model.mutateSettings([&](v1::ExportSettings& s) { s.set_hdr(choice == RangeChoice::hdr); });
}

void writeColorSpace(ExportModel& model, v1::ExportColorSpace space) {
    model.mutateSettings([&](v1::ExportSettings& s) { s.set_color_space(space); });
}

void writeQuality(ExportModel& model, double value) {
    model.mutateSettings([&](v1::ExportSettings& s) { s.set_quality(wholeNumber(value, true)); });
}

// Long and short edge share the pixel field, so switching between them keeps the number. A mode
// with no number of its own gives nullopt.
std::optional<SizeField> sizeField(v1::ResizeMode mode) {
    switch (mode) {
        case v1::RESIZE_MODE_LONG_EDGE:
        case v1::RESIZE_MODE_SHORT_EDGE:
            return SizeField::pixels;
        case v1::RESIZE_MODE_MEGAPIXELS:
            return SizeField::megapixels;
        case v1::RESIZE_MODE_PERCENTAGE:
            return SizeField::percentage;
        default:
            return std::nullopt;
    }
}

double sizeValue(const v1::ExportSettings& settings, SizeField field) {
    switch (field) {
        case SizeField::pixels:
            return double(settings.size().pixels());
        case SizeField::megapixels:
            return settings.size().megapixels();
        case SizeField::percentage:
            return settings.size().percentage();
    }
    // Reached only when `field` matches none of the cases.
    return 0;
}

// Changes the mode alone. The numbers of the other modes stay stored, so returning to a mode finds
// its value again.
void writeResizeMode(ExportModel& model, v1::ResizeMode mode) {
    model.mutateSettings([&](v1::ExportSettings& s) { s.mutable_size()->set_mode(mode); });
}

void writeSizeValue(ExportModel& model, SizeField field, double value) {
    model.mutateSettings([&](v1::ExportSettings& s) {
        v1::ExportSize& size = *s.mutable_size();
        switch (field) {
            case SizeField::pixels:
                // Cut off, not rounded as quality is: 2048.9 is stored as 2048. Megapixels and
                // percentage below keep their fractions.
                size.set_pixels(wholeNumber(value, false));
                break;
            case SizeField::megapixels:
                size.set_megapixels(value);
                break;
            case SizeField::percentage:
                size.set_percentage(value);
                break;
        }
    });
}

void writeSharpening(ExportModel& model, SharpeningChoice choice) {
    model.mutateSettings(
        [&](v1::ExportSettings& s) { s.set_output_sharpening(sharpening(choice)); });
}

}  // namespace palomir::exporting
