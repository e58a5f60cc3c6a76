// The Agents tab in a real window over a real backend and the user's
// preferences (give it private XDG folders), for looking at it on a display
// or under Xvfb; not run by the tests. The backend starts with the stored
// access, as the application's does, and serves the default catalog on its
// socket. Argument "helper=<path>": the helper to name (else the
// installation's, when there is one). Each line "shot <file>" on the
// standard input saves a picture of the whole screen there, for machines
// without a screen-grab tool.
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <iostream>
#include <memory>
#include <string>

#include "look_application.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/settings/agent_settings.hpp"
#include "palomir/settings/settings_theme.hpp"
#include "palomir/style/palomir_proxy_style.hpp"

using namespace palomir;

int main(int argc, char** argv) {
    palomir::testing::LookApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Palomir"));

    std::optional<QString> helper = client::helperToolURL();
    for (const QString& argument : QApplication::arguments()) {
        if (argument.startsWith(QStringLiteral("helper="))) helper = argument.mid(7);
    }

    client::SettingsPreferenceStore preferences;
    client::Strings::setLaunchLanguage(client::chooseLaunchLanguage(preferences));
    settings::AppSettings appSettings(preferences);
    client::SystemClock clock;
    client::Backend backend(client::linkedBackend());
    backend.setAgentAccess(client::storedAgentAccess(preferences));

    std::unique_ptr<settings::AgentConnectionModel> model;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Agents"));
    settings::wearSettingsTheme(&window, appSettings);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);

    client::TaskScope scope;
    QObject::connect(&backend, &client::Backend::stateChanged, &window, [&] {
        if (backend.state().kind != client::Backend::State::Kind::ready || model) {
            if (backend.state().kind == client::Backend::State::Kind::failed) QApplication::exit(1);
            return;
        }
        model = std::make_unique<settings::AgentConnectionModel>(
            backend.host(), helper, QString::fromStdString(backend.catalog()->path()), preferences);
        auto* tab = new settings::AgentSettings(*model, clock);
        tab->setMinimumWidth(600);
        column->addWidget(design::windowGlass(tab));
        window.move(40, 40);
        window.show();
    });
    scope.start(backend.start());
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&input] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            return;
        }
        if (line.rfind("shot ", 0) == 0) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QString::fromStdString(line.substr(5)));
            std::cout << "saved" << std::endl;
        }
    });
    const int code = QApplication::exec();
    preferences.sync();
    window.hide();
    backend.stop();
    return code;
}
