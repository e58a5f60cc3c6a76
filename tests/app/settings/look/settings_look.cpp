// The About window and the display tab in real windows of their own, over
// the user's preferences (give it private XDG folders), for looking at them
// on a display or under Xvfb; not run by the tests. Arguments: "display"
// opens the display tab beside the About window; "open" opens the About
// window's first row; "day" switches the ground to day first.
#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>

#include "look_application.hpp"
#include "palomir/client/app_config.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/settings/about_view.hpp"
#include "palomir/settings/display_settings.hpp"
#include "palomir/settings/settings_theme.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/palomir_proxy_style.hpp"

using namespace palomir;

int main(int argc, char** argv) {
    palomir::testing::LookApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Palomir"));
    const QStringList arguments = QApplication::arguments();

    client::SettingsPreferenceStore preferences;
    client::Strings::setLaunchLanguage(client::chooseLaunchLanguage(preferences));
    settings::AppSettings appSettings(preferences);
    if (arguments.contains(QStringLiteral("day"))) appSettings.setGround(style::Ground::day);

    const client::AppConfig config = client::AppConfig::load();
    settings::AboutView about(
        appSettings, {config.version, config.build, config.copyright, config.webSite, std::nullopt},
        settings::desktopURLOpener());
    about.setWindowTitle(QStringLiteral("About"));
    about.move(40, 40);
    about.show();
    if (arguments.contains(QStringLiteral("open")) &&
        !about.rows(QStringLiteral("software")).empty()) {
        settings::AcknowledgementRow* row = about.rows(QStringLiteral("software")).front();
        row->setExpanded(true);
        QApplication::processEvents();
        about.scrollArea()->verticalScrollBar()->setValue(
            row->mapTo(about.scrollArea()->widget(), QPoint()).y() - 120);
    }

    client::SystemClock clock;
    style::FrameTicker ticker(clock);
    QWidget display;
    if (arguments.contains(QStringLiteral("display"))) {
        display.setWindowTitle(QStringLiteral("Display"));
        settings::wearSettingsTheme(&display, appSettings);
        auto* column = new QVBoxLayout(&display);
        column->setContentsMargins(0, 0, 0, 0);
        auto* tab = new settings::DisplaySettings(appSettings, settings::processLauncher(), ticker);
        tab->setMinimumWidth(560);
        column->addWidget(design::windowGlass(tab));
        display.move(700, 40);
        display.show();
    }
    const int code = QApplication::exec();
    preferences.sync();
    return code;
}
