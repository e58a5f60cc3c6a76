/*
 * Translates drawers to text and back through one table, so both directions agree as long as each
 * pair is listed there once.
 */
#include "palomir/develop/drawer.hpp"

#include <array>
#include <utility>

namespace palomir::develop {
namespace {

const std::array<std::pair<Drawer, const char*>, 4> rawValues{{
    {Drawer::history, "history"},
    {Drawer::looks, "looks"},
    {Drawer::film, "film"},
    {Drawer::enhance, "enhance"},
}};

}  // namespace

QString rawValue(Drawer drawer) {
    for (const auto& [which, text] : rawValues) {
        if (which == drawer) return QString::fromLatin1(text);
    }
    return {};
}

// The match is exact and case-sensitive: "film" gives Drawer::film, "Film" gives nullopt.
std::optional<Drawer> drawerFromRawValue(const QString& text) {
    for (const auto& [which, raw] : rawValues) {
        if (text == QLatin1String(raw)) return which;
    }
    return std::nullopt;
}

}  // namespace palomir::develop
