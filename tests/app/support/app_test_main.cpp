#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdlib>
#include <memory>
#include <vector>

#ifdef PALOMIR_TEST_WIDGETS
#include <QApplication>
#include <QStyleFactory>
#endif

namespace {

// Every test process gets folders of its own for configuration, data, caches and
// sockets before the application object exists, so no test reads or writes the
// account's real ones and parallel test processes never meet.
std::vector<std::unique_ptr<QTemporaryDir>> privateFolders() {
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        auto folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid()) {
            std::abort();
        }
        // QTemporaryDir makes its folder 0700, which the runtime folder needs.
        qputenv(variable, folder->path().toLocal8Bit());
        folders.push_back(std::move(folder));
    }
    return folders;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const auto folders = privateFolders();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A desktop's platform theme would bring its own fonts and palette.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#ifdef PALOMIR_TEST_WIDGETS
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
#else
    QGuiApplication application(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
