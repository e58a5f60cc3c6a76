/*
 * Gives a window a style context and keeps its ground and backdrop equal to the settings', at once
 * and on each appearance change.
 */
#include "palomir/settings/settings_theme.hpp"

namespace palomir::settings {

style::ViewContext* wearSettingsTheme(QWidget* window, AppSettings& settings) {
    style::ViewContext* context = style::ViewContext::install(window);
    context->readAccessibility(settings.preferences());
    const auto apply = [context, &settings] {
        context->setGroundAndBackdrop(settings.ground(), settings.backdrop());
    };
    apply();
    // The context is the receiver, so the connection ends when it is destroyed.
    QObject::connect(&settings, &AppSettings::appearanceChanged, context, apply);
    return context;
}

}  // namespace palomir::settings
