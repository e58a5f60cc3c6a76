#pragma once

// The language the world map names its places in. The value is also the index
// of a place's name in MapPlace::names. Plain value, any thread.

#include <QHashFunctions>
#include <QLocale>
#include <array>

namespace palomir::map {

enum class MapLanguage : int { english = 0, chinese = 1, japanese = 2 };

inline constexpr std::array<MapLanguage, 3> kAllMapLanguages{
    MapLanguage::english, MapLanguage::chinese, MapLanguage::japanese};

// Chinese for any Chinese locale (whatever its script or territory), Japanese
// for Japanese, English for every other language and for the C locale.
MapLanguage mapLanguage(const QLocale& locale);

inline size_t qHash(MapLanguage language, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(language), seed);
}

}  // namespace palomir::map
