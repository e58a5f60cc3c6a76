/*
 * Pairs text keys with the string table they belong to, and formats two of the design system's
 * texts with a count.
 */
#include "palomir/style/style_texts.hpp"

#include "palomir/client/strings.hpp"

namespace palomir::style {

client::LocalizedText styleText(const char* key) {
    return client::LocalizedText{QString::fromLatin1(kStyleStringTable), QString::fromUtf8(key)};
}

client::LocalizedText designSystemText(const char* key) {
    return client::LocalizedText{QString::fromLatin1(kDesignSystemStringTable),
                                 QString::fromUtf8(key)};
}

// The placeholder is part of the key itself, and its %lld goes with the 64-bit argument, so the
// two must change together.
QString ratingStarsText(std::int64_t stars) {
    return client::Strings::launch().format(designSystemText("designSystem.rating.stars %lld"),
                                            {stars});
}

QString curvePointsText(std::int64_t points) {
    return client::Strings::launch().format(designSystemText("designSystem.curve.points %lld"),
                                            {points});
}

}  // namespace palomir::style
