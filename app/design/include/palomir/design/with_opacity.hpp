// A colour with its alpha scaled, as the controls fade their parts.

#pragma once

#include <QColor>

namespace palomir::design {

inline QColor withOpacity(QColor color, double k) {
    color.setAlphaF(float(color.alphaF() * k));
    return color;
}

}  // namespace palomir::design
