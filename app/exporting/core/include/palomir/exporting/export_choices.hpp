#pragma once

// The short lists the export settings screen picks from, each standing for one
// setting of palomir.v1.ExportSettings. Every list has a fixed order (the
// screen's), and every mapping from the wire is total: the unspecified zero
// value and numbers outside the enumeration, which the decoder keeps, map to a
// case too. Plain values and pure functions; any thread.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "palomir/client/localized_text.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

// ExportSettings.format.
enum class FormatChoice { jpeg, heif, png, tiff };
inline constexpr std::array<FormatChoice, 4> kAllFormatChoices{
    FormatChoice::jpeg, FormatChoice::heif, FormatChoice::png, FormatChoice::tiff};
// Unspecified and unknown formats read as `jpeg`.
FormatChoice formatChoice(palomir::v1::ExportFormat format);
palomir::v1::ExportFormat format(FormatChoice choice);
// Format names are not translated.
QString title(FormatChoice choice);
// Without the dot: "jpg", "heic", "png", "tif".
QString fileExtension(FormatChoice choice);
// Whether the format is compressed with ExportSettings.quality (JPEG, HEIF); the
// others offer a choice of depth instead.
bool hasQuality(FormatChoice choice);

// ExportSettings.bits_per_channel.
enum class DepthChoice { eight, sixteen };
inline constexpr std::array<DepthChoice, 2> kAllDepthChoices{DepthChoice::eight,
                                                             DepthChoice::sixteen};
// `sixteen` exactly for 16; every other number, 0 included, is `eight`.
DepthChoice depthChoice(std::uint32_t bitsPerChannel);
std::uint32_t bits(DepthChoice choice);

// ExportSettings.output_sharpening.
enum class SharpeningChoice { none, low, standard, high };
inline constexpr std::array<SharpeningChoice, 4> kAllSharpeningChoices{
    SharpeningChoice::none, SharpeningChoice::low, SharpeningChoice::standard,
    SharpeningChoice::high};
// Unspecified and unknown values read as `none`.
SharpeningChoice sharpeningChoice(palomir::v1::OutputSharpening sharpening);
palomir::v1::OutputSharpening sharpening(SharpeningChoice choice);
client::LocalizedText title(SharpeningChoice choice);

// Whether ExportSettings has a frame, and its shape.
enum class FrameChoice { none, band, border };
inline constexpr std::array<FrameChoice, 3> kAllFrameChoices{FrameChoice::none, FrameChoice::band,
                                                             FrameChoice::border};
// `shape` is absent when the settings have no frame; no frame, the unspecified
// shape and unknown shapes read as `none`.
FrameChoice frameChoice(std::optional<palomir::v1::FrameShape> shape);
// Absent for `none`: the settings get no frame.
std::optional<palomir::v1::FrameShape> shape(FrameChoice choice);
client::LocalizedText title(FrameChoice choice);

// PictureFrame.tone.
enum class ToneChoice { white, black };
inline constexpr std::array<ToneChoice, 2> kAllToneChoices{ToneChoice::white, ToneChoice::black};
// `tone` is absent when the settings have no frame; that, the unspecified tone
// and unknown tones read as `white`.
ToneChoice toneChoice(std::optional<palomir::v1::FrameTone> tone);
palomir::v1::FrameTone tone(ToneChoice choice);
client::LocalizedText title(ToneChoice choice);

// PictureFrame.info: what the frame's caption shows.
enum class FrameInfoChoice { automatic, captureData, captureTime, none };
inline constexpr std::array<FrameInfoChoice, 4> kAllFrameInfoChoices{
    FrameInfoChoice::automatic, FrameInfoChoice::captureData, FrameInfoChoice::captureTime,
    FrameInfoChoice::none};
// `info` is absent when the settings have no frame; that, the unspecified value
// and unknown values read as `automatic`.
FrameInfoChoice frameInfoChoice(std::optional<palomir::v1::FrameInfo> info);
palomir::v1::FrameInfo info(FrameInfoChoice choice);
client::LocalizedText title(FrameInfoChoice choice);

// Whether ExportSettings has a watermark, and which content it holds.
enum class WatermarkChoice { none, text, picture };
inline constexpr std::array<WatermarkChoice, 3> kAllWatermarkChoices{
    WatermarkChoice::none, WatermarkChoice::text, WatermarkChoice::picture};
// No watermark, or one without content, is `none`.
WatermarkChoice watermarkChoice(const palomir::v1::ExportSettings& settings);
client::LocalizedText title(WatermarkChoice choice);

}  // namespace palomir::exporting
