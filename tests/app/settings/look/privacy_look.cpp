// The Privacy tab in a real window over the user's preferences (give it the
// private XDG folders the program ran in), to see the stored usage choice
// on a display or under Xvfb; not run by the tests. Argument "day" switches
// the ground to day first.
#include <QApplication>
#include <QVBoxLayout>

#include "look_application.hpp"
#include "palomir/client/app_config.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/privacy_settings.hpp"
#include "palomir/settings/settings_theme.hpp"
#include "palomir/style/palomir_proxy_style.hpp"

using namespace palomir;

int main(int argc, char** argv) {
    palomir::testing::LookApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Palomir"));
    client::SettingsPreferenceStore preferences;
    client::Strings::setLaunchLanguage(client::chooseLaunchLanguage(preferences));
    settings::AppSettings appSettings(preferences);
    if (QApplication::arguments().contains(QStringLiteral("day")))
        appSettings.setGround(style::Ground::day);
    const client::AppConfig config = client::AppConfig::load();
    client::SystemClock clock;
    settings::UsageStatistics usage(preferences, clock, config.usageEndpoint, config.usageKey);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Privacy"));
    settings::wearSettingsTheme(&window, appSettings);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(design::windowGlass(new settings::UsageSettings(usage)));
    window.move(40, 40);
    window.show();
    const int code = QApplication::exec();
    preferences.sync();
    return code;
}
