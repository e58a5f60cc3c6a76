/*
 * Alt or Control, either one alone, asks for fine steps; the second function queries the keyboard
 * at the moment of the call.
 */
#include "palomir/design/fine_steps.hpp"

#include <QGuiApplication>

namespace palomir::design {

bool asksFineSteps(Qt::KeyboardModifiers modifiers) {
    return modifiers.testAnyFlags(Qt::AltModifier | Qt::ControlModifier);
}

bool fineStepsHeldNow() { return asksFineSteps(QGuiApplication::queryKeyboardModifiers()); }

}  // namespace palomir::design
