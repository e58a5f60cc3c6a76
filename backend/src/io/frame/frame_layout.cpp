/*
 * Computes the measurements of a framed picture and the strings of its caption. frame_layout works
 * from the sizes and the frame's shape; frame_caption picks between capture data and capture time
 * and adds a camera and lens title. Metadata that is absent or unusable drops its item, so a
 * caption may be partly or wholly empty.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "palomir/foundation/check.hpp"
#include "palomir/io/metadata.hpp"
#include "palomir/io/picture_frame.hpp"

namespace palomir::io {

namespace {

// The larger of 1 and the nearest integer, halves away from zero.
std::uint32_t at_least_one(double value) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(value)));
}

// Present, a finite number and above 0.
bool usable(const std::optional<double>& value) {
    return value && std::isfinite(*value) && *value > 0.0;
}

std::vector<std::string> capture_data(const PictureMetadata& metadata) {
    const CaptureDetails& capture = metadata.capture;
    std::vector<std::string> items;
    if (usable(capture.focal_length)) {
        const double f = *capture.focal_length;
        // Short focal lengths keep one decimal: 6.86 becomes 6.9mm, while 49.7 becomes 50mm.
        items.push_back(format_decimal(f, f < 10.0 ? 1 : 0) + "mm");
    }
    if (usable(capture.aperture)) items.push_back("f/" + format_decimal(*capture.aperture, 1));
    if (usable(capture.exposure_time)) {
        const double t = *capture.exposure_time;
        // Short exposures are written as a fraction: 0.004 gives 1/250s, but 0.5 gives 0.5s.
        if (t < 0.3) {
            const double denominator = std::round(1.0 / t);
            // The reciprocal of an extremely small time overflows to infinity, and the item is
            // then left out.
            if (std::isfinite(denominator)) items.push_back(fmt::format("1/{:.0f}s", denominator));
        } else {
            items.push_back(format_decimal(t, 1) + "s");
        }
    }
    if (metadata.iso != 0) items.push_back(fmt::format("ISO {}", metadata.iso));
    return items;
}

std::vector<std::string> capture_time(const CaptureDetails& capture) {
    if (!capture.capture_time) return {};
    // Shown in the time zone of the running system, so the same picture can read differently on
    // another machine.
    const auto instant = static_cast<std::time_t>(*capture.capture_time);
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) return {};
    return {fmt::format("{:04}.{:02}.{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            fmt::format("{:02}:{:02}", local.tm_hour, local.tm_min)};
}

std::string title_of(const PictureMetadata& metadata) {
    const CameraNames& names = metadata.camera;
    // The normalized name wins; maker and model fall back independently of each other.
    const std::string& maker = names.normalized_make.empty() ? names.make : names.normalized_make;
    const std::string& model =
        names.normalized_model.empty() ? names.model : names.normalized_model;
    std::string camera = io::camera_text(maker, model);
    std::string lens = clean_lens_name(metadata.capture.lens);
    if (lens.empty()) return camera;
    if (camera.empty()) return lens;
    return camera + " \u00B7 " + lens;
}

}  // namespace

FrameLayout frame_layout(std::uint32_t photo_width, std::uint32_t photo_height,
                         const PictureFrame& frame, const std::optional<FramedSize>& framed) {
    PALOMIR_CHECK(photo_width >= 1 && photo_height >= 1,
                  "a framed photo is at least a pixel across");
    FrameLayout layout;
    // The geometric mean of the sides in hundredths, equal for portrait and landscape. A 4000 by
    // 4000 photo has unit 40, so with a border its sides are 120, its band 440 and the whole 4240
    // by 4560. The product is taken in double because 32 bits could overflow.
    layout.unit = std::sqrt(static_cast<double>(photo_width) * photo_height) / 100.0;
    const bool border = frame.shape == FrameShape::border;
    if (!framed) {
        layout.side = border ? at_least_one(3.0 * layout.unit) : 0;
        layout.top = layout.side;
        layout.width = photo_width + 2 * layout.side;
        layout.height = photo_height + layout.top + at_least_one(11.0 * layout.unit);
    } else {
        PALOMIR_CHECK(framed->width >= photo_width,
                      "the framed picture is at least as wide as the photo");
        layout.width = framed->width;
        // Whole-pixel halving: a surplus of 241 gives 120 on the left and leaves 121 on the right.
        layout.side = (framed->width - photo_width) / 2;
        layout.top = border ? layout.side : 0;
        // Keeps at least one row for the band, so the unsigned subtraction for band_height does
        // not wrap.
        layout.height = std::max(framed->height, photo_height + layout.top + 1);
    }
    layout.band_top = photo_height + layout.top;
    layout.band_height = layout.height - layout.band_top;
    return layout;
}

std::string format_decimal(double value, int precision) {
    std::string text = fmt::format("{:.{}f}", value, precision);
    // Zeros are stripped only after a decimal point: 8.0 becomes 8, but 100 at precision 0 keeps
    // its zeros.
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

FrameCaption frame_caption(const PictureMetadata& metadata, FrameInfo info) {
    FrameCaption caption;
    if (info == FrameInfo::none) return caption;
    std::vector<std::string> data = capture_data(metadata);
    caption.title = title_of(metadata);
    switch (info) {
        case FrameInfo::capture_data:
            caption.details = std::move(data);
            break;
        case FrameInfo::capture_time:
            caption.details = capture_time(metadata.capture);
            break;
        case FrameInfo::automatic:
        default:
            // The emptiness test runs before the move, so `data` is still intact when it is looked
            // at.
            caption.details = data.empty() ? capture_time(metadata.capture) : std::move(data);
            break;
    }
    return caption;
}

}  // namespace palomir::io
