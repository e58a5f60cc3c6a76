/*
 * Picks the map's language from the locale's language alone: script and territory change nothing,
 * and French falls to English.
 */
#include "palomir/map/map_language.hpp"

namespace palomir::map {

MapLanguage mapLanguage(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::Chinese:
            return MapLanguage::chinese;
        case QLocale::Japanese:
            return MapLanguage::japanese;
        default:
            return MapLanguage::english;
    }
}

}  // namespace palomir::map
