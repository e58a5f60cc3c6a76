/*
 * Decides whether an export plan can be carried out and how far a rendering is scaled down for it.
 * can_store holds the rules on format, depth and colour, and check_export_plan applies it twice,
 * without and with a gain map, before looking at size and destination. export_scale does no
 * checking of the size values itself, so check_size has to accept them first.
 */
#include "palomir/export/export_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace palomir::exporting {
namespace {

constexpr const char* k_message = "an argument is not valid";

bool linear(io::PictureColor color) {
    return color == io::PictureColor::linear_srgb || color == io::PictureColor::linear_display_p3 ||
           color == io::PictureColor::linear_rec2020;
}

bool lossy(io::PictureFormat format) {
    return format == io::PictureFormat::jpeg || format == io::PictureFormat::heif;
}

Error size_error(const char* reason) { return invalid_argument("size", reason, k_message); }

}  // namespace

// The rules combine: JPEG and HEIF hold only 8 bits and linear light needs 16, so those formats
// refuse linear colours at either depth. A gain map in turn implies 8 bits and a colour that is
// not linear.
bool can_store(io::PictureFormat format, std::uint8_t bits, io::PictureColor color, bool gain_map) {
    if (bits != 8 && bits != 16) return false;
    if (lossy(format) && bits != 8) return false;
    // Linear light needs 16 bits: 8 would band visibly in the shadows.
    if (linear(color) && bits != 16) return false;
    if (gain_map && !lossy(format)) return false;
    return true;
}

// Looks only at the fields the mode uses; values left over from another mode do not matter.
Status check_size(const ExportSize& size) {
    switch (size.mode) {
        case ResizeMode::original:
            return {};
        case ResizeMode::long_edge:
        case ResizeMode::short_edge:
            if (size.pixels < 1) return size_error("the edge is at least one pixel long");
            return {};
        case ResizeMode::dimensions:
            if (size.width < 1 || size.height < 1) {
                return size_error("the dimensions are at least one pixel each");
            }
            return {};
        case ResizeMode::megapixels:
            // The negated form also refuses NaN, for which a plain "at most 0" test would be
            // false.
            if (!(std::isfinite(size.megapixels) && size.megapixels > 0.0)) {
                return size_error("the megapixels are more than 0");
            }
            return {};
        case ResizeMode::percentage:
            if (!(size.percentage > 0.0 && size.percentage <= 100.0)) {
                return size_error("the percentage is above 0 and at most 100");
            }
            return {};
    }
    PALOMIR_CHECK(false, "every size mode is checked");
    return {};
}

// Stops at the first rule broken, and the error names that one argument.
Status check_export_plan(const ExportPlan& plan) {
    if (!can_store(plan.format, plan.bits_per_channel, plan.color, false)) {
        return invalid_argument(
            "bits_per_channel",
            fmt::format("{} does not store {} bits a channel in this colour space",
                        io::picture_format_name(plan.format), plan.bits_per_channel),
            k_message);
    }
    if (!(std::isfinite(plan.quality) && plan.quality >= 0.0F && plan.quality <= 1.0F)) {
        return invalid_argument("quality", "the quality is from 0 to 1", k_message);
    }
    // Format, depth and colour already passed without a gain map, so failing here means that the
    // format cannot carry one.
    if (plan.hdr && !can_store(plan.format, plan.bits_per_channel, plan.color, true)) {
        return invalid_argument(
            "hdr",
            "a gain map needs JPEG or HEIF at 8 bits in a colour space with a transfer function",
            k_message);
    }
    if (Status size = check_size(plan.size); !size.ok()) return size;
    if (plan.destination.empty() || !plan.destination.has_root_directory()) {
        return invalid_argument("destination", "the destination is an absolute path", k_message);
    }
    // The file system's calls end a path at its first NUL: every check would
    // look at a shorter path than the one the writes are given.
    if (plan.destination.native().find('\0') != std::string::npos) {
        return invalid_argument("destination", "the destination holds a NUL character", k_message);
    }
    return {};
}

// Returns a factor for both sides of the rendering, never above 1: a size larger than the picture
// leaves it as it is.
double export_scale(std::uint32_t width, std::uint32_t height, const ExportSize& size,
                    const std::optional<io::PictureFrame>& frame) {
    PALOMIR_CHECK(width >= 1 && height >= 1, "a rendering to scale has pixels");
    double w = width;
    double h = height;
    if (frame) {
        // The size rule names the size of the file, and the frame is part of it.
        const io::FrameLayout layout = io::frame_layout(width, height, *frame, std::nullopt);
        w = layout.width;
        h = layout.height;
    }
    double scale = 1.0;
    switch (size.mode) {
        case ResizeMode::original:
            break;
        case ResizeMode::long_edge:
            // A 6000 by 4000 picture with an edge of 3000 gets 0.5 here; by its short edge it
            // would get 0.75.
            scale = size.pixels / std::max(w, h);
            break;
        case ResizeMode::short_edge:
            scale = size.pixels / std::min(w, h);
            break;
        case ResizeMode::dimensions:
            // The smaller ratio makes both sides fit and keeps the proportions: 6000 by 4000 into
            // 1500 by 1500 takes 0.25 over 0.375 and gives 1500 by 1000.
            scale = std::min(size.width / w, size.height / h);
            break;
        case ResizeMode::megapixels:
            // The root is needed because the factor applies to both sides: from 24 to 6 megapixels
            // is a quarter of the area, so 0.5.
            scale = std::sqrt(size.megapixels * 1'000'000.0 / (w * h));
            break;
        case ResizeMode::percentage:
            scale = size.percentage / 100.0;
            break;
    }
    return std::min(scale, 1.0);
}

}  // namespace palomir::exporting
