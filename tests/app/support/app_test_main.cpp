#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

#include "palomir/client/client_queue.hpp"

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

// A test's last calls may still be on their way when it ends: stopping the
// host under a pending request completes it with a transport error, and the
// answer hops through the client queue to the GUI thread. Those hops are run
// to their end while the application still exists; left to the process's
// exit, the queue's thread would run them while the main thread destroys the
// globals they touch.
void settleClientQueue() {
    for (int round = 0; round < 3; ++round) {
        std::promise<void> reached;
        palomir::client::clientQueue().post([&reached] { reached.set_value(); });
        reached.get_future().wait();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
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
    const int result = RUN_ALL_TESTS();
    settleClientQueue();
    return result;
}
