// The settings buttons, the update card and the settings window in real
// windows, to look at on a display or under Xvfb; not run by the tests. The
// update model holds an offered release, so the gear carries its dot and
// the window it opens starts on the Updates tab. Without a backend the
// window has its three lasting tabs. Argument "day" switches the ground to
// day first.
#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "look_application.hpp"
#include "palomir/client/app_config.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/relaunch.hpp"
#include "palomir/settings/settings_buttons.hpp"
#include "palomir/settings/settings_theme.hpp"
#include "palomir/settings/settings_view.hpp"
#include "palomir/settings/update_prompt.hpp"
#include "palomir/style/frame_ticker.hpp"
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
    style::FrameTicker ticker(clock);
    settings::UsageStatistics usage(preferences, clock, config.usageEndpoint, config.usageKey);
    settings::UpdateModel updates(QStringLiteral("2.0"), preferences);
    updates.offer({QStringLiteral("2.1"),
                   QStringLiteral("Faster previews.\nA new crop tool.\n<b>Markup stays text.</b>"),
                   std::nullopt},
                  true);
    settings::Launcher& launcher = settings::processLauncher();

    // The settings window, one at a time, raised when open.
    QPointer<QWidget> settingsWindow;
    const auto openSettings = [&] {
        if (settingsWindow) {
            settingsWindow->raise();
            settingsWindow->activateWindow();
            return;
        }
        auto* window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Settings"));
        settings::wearSettingsTheme(window, appSettings);
        auto* column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSizeConstraint(QLayout::SetFixedSize);
        column->addWidget(design::windowGlass(new settings::SettingsView(
            settings::SettingsView::Inputs{appSettings, usage, updates, launcher, clock, ticker},
            {})));
        window->move(520, 40);
        window->show();
        settingsWindow = window;
    };

    QWidget buttons;
    buttons.setWindowTitle(QStringLiteral("Settings buttons"));
    settings::wearSettingsTheme(&buttons, appSettings);
    auto* row = new QVBoxLayout(&buttons);
    row->setContentsMargins(16, 16, 16, 16);
    row->addWidget(new settings::SettingsButtons(appSettings, updates, openSettings));
    buttons.move(40, 40);
    buttons.show();

    QWidget card;
    card.setWindowTitle(QStringLiteral("Update card"));
    settings::wearSettingsTheme(&card, appSettings);
    auto* holder = new QVBoxLayout(&card);
    holder->setContentsMargins(24, 24, 24, 24);
    holder->addWidget(new settings::UpdatePrompt(updates, ticker));
    card.move(40, 160);
    card.show();

    const int code = QApplication::exec();
    preferences.sync();
    return code;
}
