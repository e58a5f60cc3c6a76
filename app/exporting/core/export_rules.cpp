/*
 * Applies one choice at a time to the export settings and adjusts the fields that depend on it.
 * Formats with a quality setting and a depth of eight bits both push a linear colour space back to
 * sRGB.
 */
#include "palomir/exporting/export_rules.hpp"

#include "palomir/exporting/color_space_choice.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

void dropLinearSpace(v1::ExportSettings& settings) {
    if (ColorSpaceChoice::isLinear(settings.color_space())) {
        settings.set_color_space(v1::EXPORT_COLOR_SPACE_SRGB);
    }
}

}  // namespace

void chooseFormat(v1::ExportSettings& settings, FormatChoice choice) {
    settings.set_format(format(choice));
    // With 16 bits and a linear space set, choosing such a format leaves 8 bits and sRGB. The
    // earlier values are not remembered, so a later change of format does not bring them back.
    if (hasQuality(choice)) {
        settings.set_bits_per_channel(8);
        dropLinearSpace(settings);
    }
}

void chooseDepth(v1::ExportSettings& settings, DepthChoice choice) {
    settings.set_bits_per_channel(bits(choice));
    if (choice == DepthChoice::eight) {
        dropLinearSpace(settings);
    }
}

void chooseColorSpace(v1::ExportSettings& settings, v1::ExportColorSpace space) {
    settings.set_color_space(space);
}

void chooseFrame(v1::ExportSettings& settings, FrameChoice choice) {
    const std::optional<v1::FrameShape> chosen = shape(choice);
    if (!chosen) {
        settings.clear_frame();
        return;
    }
    // Tone and info get starting values only when the frame is new; changing the shape of an
    // existing frame keeps both.
    if (!settings.has_frame()) {
        v1::PictureFrame* frame = settings.mutable_frame();
        frame->set_tone(v1::FRAME_TONE_WHITE);
        frame->set_info(v1::FRAME_INFO_UNSPECIFIED);
    }
    settings.mutable_frame()->set_shape(*chosen);
}

void chooseTone(v1::ExportSettings& settings, ToneChoice choice) {
    // Without this check, mutable_frame() would create a frame merely because a tone was picked.
    if (settings.has_frame()) {
        settings.mutable_frame()->set_tone(tone(choice));
    }
}

void chooseFrameInfo(v1::ExportSettings& settings, FrameInfoChoice choice) {
    if (settings.has_frame()) {
        settings.mutable_frame()->set_info(info(choice));
    }
}

}  // namespace palomir::exporting
