#pragma once

// What one export writes, checked and in the units the engine and the picture
// writer take: format, quality, depth, colour, the size rule, metadata, the
// destination folder, the file-name template, the collision policy, HDR,
// output sharpening, frame and watermark. A plan is made once an export
// (the export service's plan_from ends with check_export_plan) and shared,
// read-only, by every version the export writes; export_scale turns its size
// rule into the render scale of one photo.
//
// Plain values and pure functions: any thread.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "palomir/engine/watermark_overlay.hpp"
#include "palomir/export/file_names.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_color.hpp"
#include "palomir/io/picture_format.hpp"
#include "palomir/io/picture_frame.hpp"

namespace palomir::exporting {

// The wire enumerations of the same names minus one.
enum class ResizeMode : std::uint8_t {
    original = 0,
    long_edge = 1,
    short_edge = 2,
    dimensions = 3,
    megapixels = 4,
    percentage = 5,
};

enum class CollisionPolicy : std::uint8_t {
    unique_name = 0,
    skip = 1,
    overwrite = 2,
};

// The engine's output sharpening strengths, as its picture output numbers them.
enum class OutputSharpening : std::uint8_t {
    none = 0,
    low = 1,
    standard = 2,
    high = 3,
};

struct ExportSize {
    ResizeMode mode = ResizeMode::original;
    std::uint32_t pixels = 0;  // the edge of long_edge and short_edge
    std::uint32_t width = 0;   // dimensions
    std::uint32_t height = 0;
    double megapixels = 0.0;
    double percentage = 0.0;
};

struct ExportPlan {
    io::PictureFormat format = io::PictureFormat::jpeg;
    float quality = 1.0F;  // 0 to 1; 1 for PNG and TIFF
    std::uint8_t bits_per_channel = 8;
    io::PictureColor color = io::PictureColor::srgb;
    ExportSize size;
    bool include_metadata = false;
    bool include_location = false;
    std::filesystem::path destination;  // absolute
    FileNameTemplate file_name;
    CollisionPolicy collision = CollisionPolicy::unique_name;
    bool hdr = false;  // also a gain-map rendition
    OutputSharpening sharpening = OutputSharpening::none;
    std::optional<io::PictureFrame> frame;
    std::optional<engine::Watermark> watermark;
    // The folder every written file must lie below, when the export is held
    // to one: the destination and the files are reached from it without
    // following a link, so a folder swapped for a link after the check is
    // refused rather than followed.
    std::optional<std::filesystem::path> beneath;
};

// Whether the format stores that depth in that colour, with a gain map when
// asked: 8 or 16 bits, JPEG and HEIF only 8, the linear colours only 16, a
// gain map only beside an 8-bit JPEG or HEIF with a transfer function.
bool can_store(io::PictureFormat format, std::uint8_t bits, io::PictureColor color, bool gain_map);

// Errors: INVALID_ARGUMENT "size" with the reason of the mode's rule.
// Contract: a mode of the enumeration.
Status check_size(const ExportSize& size);

// Errors, the first that fails: INVALID_ARGUMENT "bits_per_channel",
// "quality", "hdr", "size", "destination".
Status check_export_plan(const ExportPlan& plan);

// The factor in (0, 1] the engine renders a full-size rendering of width ×
// height at so that the size rule holds, the frame included when there is
// one; an export never enlarges. Contract: both sides at least 1.
double export_scale(std::uint32_t width, std::uint32_t height, const ExportSize& size,
                    const std::optional<io::PictureFrame>& frame);

}  // namespace palomir::exporting
