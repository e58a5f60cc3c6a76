#pragma once

// The theme's inks the export views' labels take as their roles, read again
// whenever the theme changes. GUI thread, as the labels.

#include <QColor>

#include "palomir/style/theme.hpp"

namespace palomir::exporting {

inline QColor ink(const style::Theme& theme) { return theme.ink(); }
inline QColor primaryInk(const style::Theme& theme) { return theme.primaryInk(); }

}  // namespace palomir::exporting
