#pragma once
// A window of the settings' views wears the theme of the application
// settings: its view context takes their ground and backdrop now and after
// every change, and the accessibility settings of their store, so the window
// recolours at once and switches its palette between light and dark with the
// ground. GUI thread.
#include <QWidget>

#include "palomir/settings/app_settings.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

// Installs the context on `window`; the connection ends with either side.
style::ViewContext* wearSettingsTheme(QWidget* window, AppSettings& settings);

}  // namespace palomir::settings
