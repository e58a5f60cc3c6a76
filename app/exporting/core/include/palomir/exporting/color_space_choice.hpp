#pragma once

// The colour spaces the settings screen offers for given settings. Plain
// values; any thread.

#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

struct ColorSpaceChoice {
    palomir::v1::ExportColorSpace space = palomir::v1::EXPORT_COLOR_SPACE_SRGB;
    client::LocalizedText title;

    // sRGB, Display P3, Adobe RGB and Rec. 2020, then, only when
    // bits_per_channel is exactly 16, their linear forms (linear sRGB, Display
    // P3, Rec. 2020). A fresh list on every call.
    static std::vector<ColorSpaceChoice> choices(const palomir::v1::ExportSettings& settings);

    // True exactly for the three linear spaces, by number, so an unknown number
    // is never linear.
    static bool isLinear(palomir::v1::ExportColorSpace space);

    friend bool operator==(const ColorSpaceChoice&, const ColorSpaceChoice&) = default;
};

}  // namespace palomir::exporting
