/*
 * Sets up a widget that starts hidden and lets the mouse pass through.
 */
#include "palomir/develop/tool_layers.hpp"

namespace palomir::develop {

ToolLayer::ToolLayer(DevelopModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

}  // namespace palomir::develop
