#pragma once

// The texts of the style module's table and of the design system's own
// table, both compiled in for every language. Plain data: any thread.

#include <QString>
#include <array>
#include <cstdint>

#include "palomir/client/localized_text.hpp"

namespace palomir::style {

// The string tables of the style module and of the design system.
inline constexpr const char* kStyleStringTable = "PalomirStyle";
inline constexpr const char* kDesignSystemStringTable = "PalomirDesignSystem";

// Every key of the style module's table.
inline constexpr std::array<const char*, 10> kStyleTextKeys{
    "designSystem.ground.night",          "designSystem.ground.day",
    "designSystem.backdrop.dark",         "designSystem.backdrop.grey",
    "designSystem.backdrop.light",        "designSystem.histogram.label",
    "designSystem.histogram.value %@ %@", "designSystem.histogram.clipped %@",
    "designSystem.histogram.noClipping",  "designSystem.histogram.hdr"};

// Every key of the design system's table.
inline constexpr std::array<const char*, 11> kDesignSystemTextKeys{
    "designSystem.section.expanded", "designSystem.section.collapsed",
    "designSystem.notice.dismiss",   "designSystem.rating.label",
    "designSystem.rating.none",      "designSystem.rating.stars %lld",
    "designSystem.flag.picked",      "designSystem.flag.rejected",
    "designSystem.curve.label",      "designSystem.curve.points %lld",
    "designSystem.wheel.luminance"};

client::LocalizedText styleText(const char* key);
client::LocalizedText designSystemText(const char* key);

// The design system's two counted texts, in this run's language.
QString ratingStarsText(std::int64_t stars);
QString curvePointsText(std::int64_t points);

}  // namespace palomir::style
