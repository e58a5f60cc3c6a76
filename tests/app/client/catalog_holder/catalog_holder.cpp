// Another process for the client's tests. It starts a Backend over the linked
// library as the program does (the kernel library and the model source it
// finds from its own folder, the application folders its environment names)
// and holds the default catalog until its standard input closes. It writes one
// line each:
//   "kernels <path>" or "kernels none"   the kernel library it finds;
//   "helper <path>" or "helper none"     the command-line helper it finds;
//   "config <path>"                      the configuration file it reads;
//   "ready" or "failed <code>"           how the start ended (the backend's
//                                        code, -1 for a folder failure).
// With the argument "--where" it ends after the first three lines.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTextStream>
#include <iostream>
#include <thread>

#include "palomir/client/app_config.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/task.hpp"

using palomir::client::AppConfig;
using palomir::client::Backend;

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const std::optional<QUrl> kernels = Backend::programKernelLibrary();
    out << "kernels " << (kernels ? kernels->toLocalFile() : QStringLiteral("none")) << '\n';
    out << "helper " << palomir::client::helperToolURL().value_or(QStringLiteral("none")) << '\n';
    out << "config " << AppConfig::defaultPath() << '\n';
    out.flush();
    if (application.arguments().contains(QStringLiteral("--where"))) return 0;

    Backend backend(palomir::client::linkedBackend());
    QObject::connect(&backend, &Backend::stateChanged, [&] {
        const Backend::State& state = backend.state();
        if (state.kind == Backend::State::Kind::ready) {
            out << "ready\n";
        } else if (state.kind == Backend::State::Kind::failed) {
            const bool fromBackend = state.failure->kind == Backend::Failure::Kind::backend;
            out << "failed " << (fromBackend ? state.failure->error.code : -1) << '\n';
        }
        out.flush();
    });
    // The test lets go by closing this process's input (or by ending).
    std::thread input([&application] {
        char ignored = 0;
        while (std::cin.get(ignored)) {
        }
        QMetaObject::invokeMethod(
            &application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    int code = 0;
    {
        palomir::client::TaskScope scope;
        scope.start(backend.start());
        code = application.exec();
    }
    backend.stop();
    input.join();
    return code;
}
