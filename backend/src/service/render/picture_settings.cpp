// The picture settings from the wire: formats, colours, watermarks and frames.

#include "palomir/service/picture_settings.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <span>
#include <system_error>
#include <utility>

#include "argument_messages.hpp"
#include "palomir/io/container.hpp"
#include "palomir/io/text_drawing.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::service::detail {
namespace {

// Gives the refusals here the same general message; the argument, such as "watermark.anchor", and
// the reason tell them apart.
Error refused(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason), k_not_valid);
}

// The lower bound is excluded and the upper one included: with bounds 0 and 50, 0 is refused and
// 50 accepted. NaN and infinities are refused too.
bool in_half_open(double value, double low, double high) {
    return std::isfinite(value) && value > low && value <= high;
}

// The height at which a watermark text is tried: enough to shape it, small
// enough to cost nothing.
constexpr double k_trial_text_height = 16.0;

// Builds the style and proves it usable by measuring the text with it once. The measured width is
// dropped; only success or failure counts. Without a text colour the text is white.
Result<io::TextStyle> text_style_of(const v1::Watermark& message) {
    io::TextStyle style;
    style.font = message.font();
    style.srgb = message.has_text_color() ? std::array<double, 3>{message.text_color().red(),
                                                                  message.text_color().green(),
                                                                  message.text_color().blue()}
                                          : std::array<double, 3>{1.0, 1.0, 1.0};
    const Result<std::uint32_t> width = io::text_width(message.text(), style, k_trial_text_height);
    if (width.ok()) return style;
    // The measurer names its own arguments; the client knows them as fields
    // of the watermark.
    std::optional<std::string> argument = text_detail(width.error(), "argument");
    // The style's srgb field is filled from text_color, so a refusal of "srgb" is reported as
    // "watermark.text_color". Other names are kept, so "font" becomes "watermark.font".
    if (argument == "srgb") argument = "text_color";
    std::string name = "watermark.";
    if (argument.has_value()) name += *argument;
    return refused(std::move(name), text_detail(width.error(), "reason").value_or(""));
}

}  // namespace

// A format outside the listed ones gives no value instead of a default, which leaves the refusal
// and its wording to the caller.
std::optional<io::PictureFormat> picture_format_from(v1::ExportFormat format) {
    switch (format) {
        case v1::EXPORT_FORMAT_JPEG:
            return io::PictureFormat::jpeg;
        case v1::EXPORT_FORMAT_PNG:
            return io::PictureFormat::png;
        case v1::EXPORT_FORMAT_TIFF:
            return io::PictureFormat::tiff;
        case v1::EXPORT_FORMAT_HEIF:
            return io::PictureFormat::heif;
        default:
            return std::nullopt;
    }
}

// Keeps the encoded and the linear variant of a space apart, and gives no value for a number it
// does not list.
std::optional<io::PictureColor> picture_color_from(v1::ExportColorSpace color) {
    switch (color) {
        case v1::EXPORT_COLOR_SPACE_SRGB:
            return io::PictureColor::srgb;
        case v1::EXPORT_COLOR_SPACE_DISPLAY_P3:
            return io::PictureColor::display_p3;
        case v1::EXPORT_COLOR_SPACE_ADOBE_RGB:
            return io::PictureColor::adobe_rgb;
        case v1::EXPORT_COLOR_SPACE_REC2020:
            return io::PictureColor::rec2020;
        case v1::EXPORT_COLOR_SPACE_LINEAR_SRGB:
            return io::PictureColor::linear_srgb;
        case v1::EXPORT_COLOR_SPACE_LINEAR_DISPLAY_P3:
            return io::PictureColor::linear_display_p3;
        case v1::EXPORT_COLOR_SPACE_LINEAR_REC2020:
            return io::PictureColor::linear_rec2020;
        default:
            return std::nullopt;
    }
}

// Checks the placement first and the content last, so opening a picture file or shaping a text is
// left until the numbers are in order. The first failure is returned under the name of its field.
Result<engine::Watermark> watermark_from(const v1::Watermark& message) {
    const int anchor = message.anchor();
    if (anchor < v1::WATERMARK_ANCHOR_TOP_LEFT || anchor > v1::WATERMARK_ANCHOR_BOTTOM_RIGHT) {
        return refused("watermark.anchor", "no place for the watermark is chosen");
    }
    if (!in_half_open(message.size_percent(), 0.0, 50.0)) {
        return refused("watermark.size_percent",
                       "the size is above 0 and at most 50 % of the shorter side");
    }
    const double inset = message.inset_percent();
    // Unlike the size and the opacity, an inset of 0 is allowed. The test for a finite number is
    // needed, since NaN compares false with both bounds and would otherwise pass.
    if (!std::isfinite(inset) || inset < 0.0 || inset > 25.0) {
        return refused("watermark.inset_percent",
                       "the inset is from 0 to 25 % of the shorter side");
    }
    if (!in_half_open(message.opacity_percent(), 0.0, 100.0)) {
        return refused("watermark.opacity_percent", "the opacity is above 0 and at most 100 %");
    }
    engine::Watermark watermark;
    watermark.style.srgb = {1.0, 1.0, 1.0};
    // The percentages become fractions: a size of 5 % is stored as 0.05. The cast takes one off
    // the wire number, so operators::WatermarkAnchor must list the anchors in the same order,
    // numbered one lower. The range check above keeps other numbers out of the cast.
    watermark.placement = operators::WatermarkPlacement{
        .anchor = static_cast<operators::WatermarkAnchor>(anchor - 1),
        .size = message.size_percent() / 100.0,
        .inset = inset / 100.0,
        .opacity = message.opacity_percent() / 100.0,
    };
    switch (message.content_case()) {
        case v1::Watermark::kPicturePath: {
            const std::filesystem::path path(message.picture_path());
            // A path without a root directory would depend on the working directory of the
            // process, so it is refused, as is an empty one.
            if (path.empty() || !path.has_root_directory()) {
                return refused("watermark.picture_path", "the picture's path is absolute");
            }
            Status picture = check_watermark_picture(path, "watermark.picture_path");
            if (!picture.ok()) return std::move(picture).error();
            // Only the path is kept; the picture itself is not loaded here.
            watermark.content = path;
            return watermark;
        }
        case v1::Watermark::kText: {
            Result<io::TextStyle> style = text_style_of(message);
            if (!style.ok()) return style.error();
            watermark.style = std::move(style).value();
            watermark.content = message.text();
            return watermark;
        }
        // Also reached when the message has neither a text nor a picture set.
        default:
            return refused("watermark", "a watermark is a text or a picture file");
    }
}

// The name is the prefix for refused fields: with "frame", a missing shape is reported as
// "frame.shape". Shape and tone must be chosen, whereas an unspecified info means automatic.
Result<io::PictureFrame> frame_from(const v1::PictureFrame& message, std::string_view name) {
    const std::string prefix(name);
    io::PictureFrame frame;
    switch (message.shape()) {
        case v1::FRAME_SHAPE_BAND:
            frame.shape = io::FrameShape::band;
            break;
        case v1::FRAME_SHAPE_BORDER:
            frame.shape = io::FrameShape::border;
            break;
        default:
            return refused(prefix + ".shape", "no shape of the frame is chosen");
    }
    switch (message.tone()) {
        case v1::FRAME_TONE_WHITE:
            frame.tone = io::FrameTone::white;
            break;
        case v1::FRAME_TONE_BLACK:
            frame.tone = io::FrameTone::black;
            break;
        default:
            return refused(prefix + ".tone", "no colour of the frame is chosen");
    }
    switch (message.info()) {
        case v1::FRAME_INFO_UNSPECIFIED:
        case v1::FRAME_INFO_AUTOMATIC:
            frame.info = io::FrameInfo::automatic;
            break;
        case v1::FRAME_INFO_CAPTURE_DATA:
            frame.info = io::FrameInfo::capture_data;
            break;
        case v1::FRAME_INFO_CAPTURE_TIME:
            frame.info = io::FrameInfo::capture_time;
            break;
        case v1::FRAME_INFO_NONE:
            frame.info = io::FrameInfo::none;
            break;
        default:
            return refused(prefix + ".info", "the band says no such thing");
    }
    return frame;
}

// Gives no value both when the detail is missing and when it holds something other than a string,
// so callers need only one fallback.
std::optional<std::string> text_detail(const Error& error, std::string_view name) {
    const auto found = error.details().find(name);
    if (found == error.details().end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    return std::nullopt;
}

Status check_watermark_picture(const std::filesystem::path& path, std::string_view argument) {
    // Built once up front, because a missing file, a directory, an unreadable file and an unknown
    // container all get the same answer.
    const Error not_picture = refused(std::string(argument), "the file is not a picture");
    std::error_code failed;
    // With the error code passed in, a failing file system query becomes a refusal and does not
    // throw.
    if (!std::filesystem::is_regular_file(path, failed) || failed) return not_picture;
    std::array<std::byte, 16> head{};
    std::ifstream file(path, std::ios::binary);
    if (!file) return not_picture;
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A file shorter than 16 bytes makes the read fail but still fills part of head. The count
    // limits detection to the bytes really read: 10 for a 10-byte file, 0 for an empty one.
    const auto count = static_cast<std::size_t>(file.gcount());
    switch (io::detect_container(std::span<const std::byte>(head.data(), count)).kind) {
        case io::ContainerKind::jpeg:
        case io::ContainerKind::png:
        case io::ContainerKind::tiff:
        case io::ContainerKind::big_tiff:
        case io::ContainerKind::iso_bmff:
            return {};
        default:
            return not_picture;
    }
}

}  // namespace palomir::service::detail
