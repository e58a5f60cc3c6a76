#pragma once

// How a destination folder is shown: with the home folder as "~". Only the
// home folder itself or a path inside it is shortened; a sibling whose name
// merely begins with the home folder's name ("/home/alice" beside
// "/home/al") stays whole. Pure; any thread.

#include <QString>

namespace palomir::exporting {

// `home` loses one trailing "/" before the comparison.
QString abbreviatedPath(const QString& destination, const QString& home);
// With the current user's home folder.
QString abbreviatedPath(const QString& destination);

}  // namespace palomir::exporting
