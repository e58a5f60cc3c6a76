#pragma once

// The theme's inks as the roles the settings' labels take, asked again
// whenever the theme changes. GUI thread, as the labels.

#include <QColor>

#include "palomir/design/labels.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::settings {

// The ink of the theme that `role` reads.
inline design::InkRole inkOf(QColor (style::Theme::*role)() const) {
    return [role](const style::Theme& t) { return (t.*role)(); };
}
inline design::InkRole ink() {
    return [](const style::Theme& t) { return t.ink(); };
}
inline design::InkRole primaryInk() {
    return [](const style::Theme& t) { return t.primaryInk(); };
}
inline design::InkRole secondaryInk() {
    return [](const style::Theme& t) { return t.secondaryInk(); };
}

}  // namespace palomir::settings
