#pragma once

// A colour at a share of its own opacity: the develop screen's marks fade
// their inks in and out through it. Pure; any thread.

#include <QColor>

namespace palomir::develop {

inline QColor faded(QColor color, double share) {
    color.setAlphaF(float(color.alphaF() * share));
    return color;
}

}  // namespace palomir::develop
