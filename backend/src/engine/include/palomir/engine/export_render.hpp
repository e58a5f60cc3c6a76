#pragma once

// What an export or a picture render asks for and what it hands back: the
// picture's colour, depth, sharpening, watermark, mask display, frame and HDR
// rendition, and the rendered picture with the photo's metadata for the
// writer. The engine renders them on its render thread
// (Engine::render_export_async, Engine::render_picture_async).
//
// Plain values: any thread.

#include <cstdint>
#include <functional>
#include <optional>

#include "palomir/engine/plan_context.hpp"
#include "palomir/engine/watermark_overlay.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/picture_frame.hpp"
#include "palomir/pipeline/output_color.hpp"

namespace palomir::engine {

// How the size of an export is given: a scale of the full rendering, or a
// long edge the picture (frame included) is fitted into; 0 for none.
struct ExportSizing {
    double scale = 1.0;
    std::uint32_t long_edge = 0;
};

struct PictureOutput {
    // The colour the picture is rendered in; one a picture colour encodes.
    pipeline::OutputColor output_color;
    std::uint8_t bits_per_channel = 8;  // 8 or 16
    // Also renders an HDR rendition (8 bits with a transfer function only).
    bool hdr = false;
    std::uint8_t output_sharpening = 0;  // 0 none, 1 low, 2 standard, 3 high
    std::optional<Watermark> watermark;
    std::optional<MaskView> mask_view;
    std::optional<io::PictureFrame> frame;
    // Baked results whose models are not installed are left out instead of
    // waited for.
    bool leaves_out_unavailable = false;
    // The fraction of the render done, strictly increasing; may be empty.
    std::function<void(double)> progress;
    // For a picture to be written as a JPEG file of this quality: an 8-bit
    // picture without a frame, in a colour and at a quality JPEG files hold
    // (io::JpegStream::writable), is encoded so while it renders instead of
    // being kept whole, and with an HDR rendition rendered in the same pass,
    // whose gain map is made as its rows come instead of the rendition being
    // kept; any other is rendered as usual.
    std::optional<float> jpeg_quality;
    // A picture shown as a preview: up to 1024 pixels on its long edge it is
    // rendered as one (RenderRequest::preview); the same pixels either way.
    bool preview = false;
};

struct ExportedPicture {
    // Without samples when the picture was encoded while it rendered; its
    // HDR rendition then without values (its gain map is the JPEG file's).
    io::OutputPicture picture;
    io::PictureMetadata metadata;
    // The picture encoded while it rendered (PictureOutput::jpeg_quality).
    std::optional<io::EncodedJpeg> jpeg;
};

// Receives the picture or the reason there is none; must not be empty.
using ExportHandler = std::function<void(Result<ExportedPicture>)>;

}  // namespace palomir::engine
