// A widget's grab kept as the style tests keep their pictures.

#pragma once

#include <QWidget>

#include "../style_shots.hpp"

namespace palomir::style {

inline void save(QWidget& widget, const QString& name) { save(widget.grab().toImage(), name); }

}  // namespace palomir::style
