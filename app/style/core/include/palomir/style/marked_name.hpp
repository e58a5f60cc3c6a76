#pragma once

// The application's name as a wordmark, "Palomir" verbatim (never looked up
// in a table), in the name style of its scale with the mark before it.

#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

#include "palomir/style/mark_picture.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::style {

class MarkedNamePainter {
  public:
    static QString name() { return QStringLiteral("Palomir"); }
    // The size the wordmark takes: the inset before the text, the upper-cased
    // text with its tracking, and the height of the taller of mark and text.
    static QSizeF size(double scale, const std::optional<MarkPicture>& picture);
    // Draws it with its top-leading corner at `origin`.
    static void paint(QPainter& painter, QPointF origin, double scale, const Theme& theme,
                      const std::optional<MarkPicture>& picture);
};

}  // namespace palomir::style
