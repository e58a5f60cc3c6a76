#pragma once

// The modifier that turns a drag of a value control into fine steps: Alt,
// or Ctrl. Many Linux window managers take Alt with a drag to move the
// window, so Ctrl does the same where Alt never reaches the program. Read
// from the platform at the moment asked, not from the last event. GUI thread.

#include <Qt>

namespace palomir::design {

// Whether these modifiers ask for fine steps.
bool asksFineSteps(Qt::KeyboardModifiers modifiers);

// Whether the fine-step modifier is held now.
bool fineStepsHeldNow();

}  // namespace palomir::design
