/*
 * Translates between the export settings' wire values and the closed sets of options that a user
 * picks from, and gives the options their titles. Reading from the wire accepts anything: absent
 * or unrecognised values land on a default option. Writing back therefore normalises, and a value
 * that was read as a default doesn't return in its original form. Format titles are fixed strings,
 * while the other titles go through the localized export texts.
 */
#include "palomir/exporting/export_choices.hpp"

#include "palomir/exporting/export_text.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

FormatChoice formatChoice(v1::ExportFormat format) {
    switch (format) {
        case v1::EXPORT_FORMAT_HEIF:
            return FormatChoice::heif;
        case v1::EXPORT_FORMAT_PNG:
            return FormatChoice::png;
        case v1::EXPORT_FORMAT_TIFF:
            return FormatChoice::tiff;
        // An unspecified format, or one this switch doesn't list, reads as JPEG.
        default:
            return FormatChoice::jpeg;
    }
}

v1::ExportFormat format(FormatChoice choice) {
    switch (choice) {
        case FormatChoice::heif:
            return v1::EXPORT_FORMAT_HEIF;
        case FormatChoice::png:
            return v1::EXPORT_FORMAT_PNG;
        case FormatChoice::tiff:
            return v1::EXPORT_FORMAT_TIFF;
        // JPEG leaves the switch and shares the final return, which also covers a value outside
        // the enum. The other switches over options below are built the same way.
        case FormatChoice::jpeg:
            break;
    }
    return v1::EXPORT_FORMAT_JPEG;
}

QString title(FormatChoice choice) {
    switch (choice) {
        case FormatChoice::heif:
            return QStringLiteral("HEIF");
        case FormatChoice::png:
            return QStringLiteral("PNG");
        case FormatChoice::tiff:
            return QStringLiteral("TIFF");
        case FormatChoice::jpeg:
            break;
    }
    return QStringLiteral("JPEG");
}

// The extension has no leading dot and can't be derived from the title: HEIF files end in "heic",
// and TIFF and JPEG use the three-letter forms.
QString fileExtension(FormatChoice choice) {
    switch (choice) {
        case FormatChoice::heif:
            return QStringLiteral("heic");
        case FormatChoice::png:
            return QStringLiteral("png");
        case FormatChoice::tiff:
            return QStringLiteral("tif");
        case FormatChoice::jpeg:
            break;
    }
    return QStringLiteral("jpg");
}

// PNG and TIFF have no quality setting here.
bool hasQuality(FormatChoice choice) {
    return choice == FormatChoice::jpeg || choice == FormatChoice::heif;
}

// Just 16 counts as sixteen. An unset 0 or an odd value such as 12 reads as eight, and is then
// written back as 8.
DepthChoice depthChoice(std::uint32_t bitsPerChannel) {
    return bitsPerChannel == 16 ? DepthChoice::sixteen : DepthChoice::eight;
}

std::uint32_t bits(DepthChoice choice) { return choice == DepthChoice::sixteen ? 16 : 8; }

SharpeningChoice sharpeningChoice(v1::OutputSharpening sharpening) {
    switch (sharpening) {
        case v1::OUTPUT_SHARPENING_LOW:
            return SharpeningChoice::low;
        case v1::OUTPUT_SHARPENING_STANDARD:
            return SharpeningChoice::standard;
        case v1::OUTPUT_SHARPENING_HIGH:
            return SharpeningChoice::high;
        // This takes in the explicit "none" value as well as unspecified and unknown ones.
        default:
            return SharpeningChoice::none;
    }
}

v1::OutputSharpening sharpening(SharpeningChoice choice) {
    // The wire numbers follow the list's order, one above the position.
    return static_cast<v1::OutputSharpening>(static_cast<int>(choice) + 1);
}

client::LocalizedText title(SharpeningChoice choice) {
    switch (choice) {
        case SharpeningChoice::low:
            return exportText(QStringLiteral("export.sharpening.low"));
        case SharpeningChoice::standard:
            return exportText(QStringLiteral("export.sharpening.standard"));
        case SharpeningChoice::high:
            return exportText(QStringLiteral("export.sharpening.high"));
        case SharpeningChoice::none:
            break;
    }
    return exportText(QStringLiteral("export.sharpening.none"));
}

FrameChoice frameChoice(std::optional<v1::FrameShape> shape) {
    // Comparing an empty optional with a value gives false, so a missing shape passes both tests
    // and ends as no frame.
    if (shape == v1::FRAME_SHAPE_BAND) {
        return FrameChoice::band;
    }
    if (shape == v1::FRAME_SHAPE_BORDER) {
        return FrameChoice::border;
    }
    return FrameChoice::none;
}

// No frame is expressed as an absent shape, not as a wire value, so the caller has to clear the
// field when the result is empty.
std::optional<v1::FrameShape> shape(FrameChoice choice) {
    switch (choice) {
        case FrameChoice::band:
            return v1::FRAME_SHAPE_BAND;
        case FrameChoice::border:
            return v1::FRAME_SHAPE_BORDER;
        case FrameChoice::none:
            break;
    }
    return std::nullopt;
}

client::LocalizedText title(FrameChoice choice) {
    switch (choice) {
        case FrameChoice::band:
            return exportText(QStringLiteral("export.frame.band"));
        case FrameChoice::border:
            return exportText(QStringLiteral("export.frame.border"));
        case FrameChoice::none:
            break;
    }
    return exportText(QStringLiteral("export.frame.none"));
}

// White is the default: a missing tone and any tone other than black read as white.
ToneChoice toneChoice(std::optional<v1::FrameTone> tone) {
    return tone == v1::FRAME_TONE_BLACK ? ToneChoice::black : ToneChoice::white;
}

v1::FrameTone tone(ToneChoice choice) {
    return choice == ToneChoice::black ? v1::FRAME_TONE_BLACK : v1::FRAME_TONE_WHITE;
}

client::LocalizedText title(ToneChoice choice) {
    return exportText(choice == ToneChoice::black ? QStringLiteral("export.frame.black")
                                                  : QStringLiteral("export.frame.white"));
}

// An absent value and the explicit "none" mean different things. Absent leaves the choice
// automatic, while "none" is a choice of its own that has to survive being stored and read again.
FrameInfoChoice frameInfoChoice(std::optional<v1::FrameInfo> info) {
    if (!info) {
        return FrameInfoChoice::automatic;
    }
    switch (*info) {
        case v1::FRAME_INFO_CAPTURE_DATA:
            return FrameInfoChoice::captureData;
        case v1::FRAME_INFO_CAPTURE_TIME:
            return FrameInfoChoice::captureTime;
        case v1::FRAME_INFO_NONE:
            return FrameInfoChoice::none;
        default:
            return FrameInfoChoice::automatic;
    }
}

v1::FrameInfo info(FrameInfoChoice choice) {
    // The wire numbers follow the list's order, one above the position.
    return static_cast<v1::FrameInfo>(static_cast<int>(choice) + 1);
}

client::LocalizedText title(FrameInfoChoice choice) {
    switch (choice) {
        case FrameInfoChoice::captureData:
            return exportText(QStringLiteral("export.frame.info.captureData"));
        case FrameInfoChoice::captureTime:
            return exportText(QStringLiteral("export.frame.info.captureTime"));
        case FrameInfoChoice::none:
            return exportText(QStringLiteral("export.frame.info.none"));
        case FrameInfoChoice::automatic:
            break;
    }
    return exportText(QStringLiteral("export.frame.info.automatic"));
}

// The kind of watermark follows from which content field is set, as no separate field records it.
// A watermark message with neither a text nor a picture path counts as none, though the message
// itself is present.
WatermarkChoice watermarkChoice(const v1::ExportSettings& settings) {
    if (!settings.has_watermark()) {
        return WatermarkChoice::none;
    }
    switch (settings.watermark().content_case()) {
        // The case depends on the field being set, not on what it holds, so a text watermark whose
        // text is still empty stays a text watermark.
        case v1::Watermark::kText:
            return WatermarkChoice::text;
        case v1::Watermark::kPicturePath:
            return WatermarkChoice::picture;
        default:
            return WatermarkChoice::none;
    }
}

client::LocalizedText title(WatermarkChoice choice) {
    switch (choice) {
        case WatermarkChoice::text:
            return exportText(QStringLiteral("export.watermark.text"));
        case WatermarkChoice::picture:
            return exportText(QStringLiteral("export.watermark.picture"));
        case WatermarkChoice::none:
            break;
    }
    return exportText(QStringLiteral("export.watermark.none"));
}

}  // namespace palomir::exporting
