#pragma once

// The pointer over the photo while a click picks a colour from it (the white
// balance's pick, a mask's colour part): the "eyedropper" symbol in white
// over a dark outline, hot spot at (0.12, 0.88). Made once; GUI thread.

#include <QCursor>

namespace palomir::develop {

QCursor eyedropperCursor();

}  // namespace palomir::develop
