#pragma once

namespace palomir::style {

// Whether a reported value change is still under way. Controls report every
// change with a phase: `ongoing` while a gesture (a drag) lasts, which the
// receiver shows and previews but does not record, and `ended` once, with the
// gesture's final value, which the receiver records as a finished edit.
enum class ChangePhase { ongoing = 0, ended = 1 };

}  // namespace palomir::style
