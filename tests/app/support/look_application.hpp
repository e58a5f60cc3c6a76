#pragma once

// What every look program (a view in a real window, to look at on a display
// or under Xvfb, never run by ctest) starts with: the application at the
// screen's own scale, a fractional factor kept as it is rather than rounded,
// in the program's own style so that menus and fields look as in the program,
// or in Qt's Fusion where a view is looked at without it; and whether the
// arguments ask for the day ground; and the picture of the whole screen,
// saved under the ground's name.
//
// Made once, on the main thread, as the first thing of main().

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QStyleFactory>
#include <cstdio>

#include "palomir/style/palomir_proxy_style.hpp"

namespace palomir::testing {

enum class LookStyle { program, fusion };

class LookApplication : public QApplication {
  public:
    LookApplication(int& argc, char** argv, LookStyle style = LookStyle::program)
        : QApplication(atOwnScale(argc), argv) {
        if (style == LookStyle::fusion) {
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        } else {
            QApplication::setStyle(new style::PalomirProxyStyle);
        }
    }

    // Whether "day" is among the arguments: the day ground rather than the night.
    static bool day() { return arguments().contains(QStringLiteral("day")); }

    // The whole screen into "<folder>/<name>-<day or night>.png", the folder
    // made when missing; prints "saved <file>" or "could not save <file>".
    static void saveScreen(const QString& folder, const QString& name) {
        QDir().mkpath(folder);
        const QString file = folder + "/" + name + "-" + (day() ? "day" : "night") + ".png";
        const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(file);
        std::printf("%s %s\n", saved ? "saved" : "could not save", file.toLocal8Bit().constData());
    }

  private:
    // The rounding policy holds only when set before the application is made.
    static int& atOwnScale(int& argc) {
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        return argc;
    }
};

}  // namespace palomir::testing
