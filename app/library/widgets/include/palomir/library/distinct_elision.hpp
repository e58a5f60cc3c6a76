#pragma once

// One line of a name in a list of names, shortened to a width so that names
// that differ still read differently: the letter where the name first parts
// from each other name stays in sight. The middle goes first, as the lists
// do, then the end, then the start; when none of those keeps every parting,
// the name is shown from a few letters before the first one, after an
// ellipsis.

#include <QFontMetricsF>
#include <QString>
#include <QStringList>

namespace palomir::library {

QString distinctElidedText(const QString& text, const QStringList& others,
                           const QFontMetricsF& metrics, double width);

}  // namespace palomir::library
