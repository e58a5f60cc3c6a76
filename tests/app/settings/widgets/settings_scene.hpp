#pragma once
// A window for the settings' views in tests: the stores and recorders of
// ../recorders.hpp, the settings over them, a virtual clock for the
// controls' motion, and a window that wears the settings' theme on window
// glass. Grabs go under the build tree's test-shots/.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include "../recorders.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/settings_theme.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::settings::testing {

struct SettingsScene {
    SettingsScene() { context = wearSettingsTheme(&window, settings); }

    // Puts `content` on the window's glass and shows the window.
    void show(QWidget* content) {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(design::windowGlass(content));
        window.show();
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    RecordingStore store{log};
    AppSettings settings{store};
    RecordingLauncher launcher{log};
    client::VirtualClock clock;
    style::FrameTicker ticker{clock};
    QWidget window;
    style::ViewContext* context = nullptr;
};

inline QImage saveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    QImage image = widget.grab().toImage();
    const QString file = QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return image;
}

}  // namespace palomir::settings::testing
