/*
 * Lists the colour spaces an export can offer, each with its localized label, and tells linear
 * ones from the rest. The list depends on the bit depth in the settings: four entries as a rule,
 * seven at 16 bits.
 */
#include "palomir/exporting/color_space_choice.hpp"

#include "palomir/exporting/export_text.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

// The list is built anew from the settings on each call, so one fetched before a depth change can
// be out of date.
std::vector<ColorSpaceChoice> ColorSpaceChoice::choices(const v1::ExportSettings& settings) {
    std::vector<ColorSpaceChoice> list{
        {v1::EXPORT_COLOR_SPACE_SRGB, exportText(QStringLiteral("export.colorSpace.srgb"))},
        {v1::EXPORT_COLOR_SPACE_DISPLAY_P3,
         exportText(QStringLiteral("export.colorSpace.displayP3"))},
        {v1::EXPORT_COLOR_SPACE_ADOBE_RGB,
         exportText(QStringLiteral("export.colorSpace.adobeRgb"))},
        {v1::EXPORT_COLOR_SPACE_REC2020, exportText(QStringLiteral("export.colorSpace.rec2020"))},
    };
    // Linear light needs the finer steps of 16 bits.
    if (settings.bits_per_channel() == 16) {
        list.push_back({v1::EXPORT_COLOR_SPACE_LINEAR_SRGB,
                        exportText(QStringLiteral("export.colorSpace.linearSrgb"))});
        list.push_back({v1::EXPORT_COLOR_SPACE_LINEAR_DISPLAY_P3,
                        exportText(QStringLiteral("export.colorSpace.linearDisplayP3"))});
        list.push_back({v1::EXPORT_COLOR_SPACE_LINEAR_REC2020,
                        exportText(QStringLiteral("export.colorSpace.linearRec2020"))});
    }
    return list;
}

// These are the same three spaces that the list adds at 16 bits; a further linear space has to be
// entered in both places.
bool ColorSpaceChoice::isLinear(v1::ExportColorSpace space) {
    return space == v1::EXPORT_COLOR_SPACE_LINEAR_SRGB ||
           space == v1::EXPORT_COLOR_SPACE_LINEAR_DISPLAY_P3 ||
           space == v1::EXPORT_COLOR_SPACE_LINEAR_REC2020;
}

}  // namespace palomir::exporting
