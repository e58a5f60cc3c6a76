// The library model's imports of folders, followed by the event handling.

#include <QThread>
#include <cassert>
#include <utility>

#include "palomir/library/library_model.hpp"

namespace palomir::library {

void LibraryModel::importFolder(const QUrl& folder) { importFolder(folder, {}); }

void LibraryModel::importFolder(const QUrl& folder, std::vector<QUrl> files) {
    assert(QThread::currentThread() == thread());
    // The job is followed by the event handling; nobody waits for its id.
    scope_.start([](LibraryModel* model, QUrl folder, std::vector<QUrl> files) -> client::Task<> {
        std::optional<QString> job =
            co_await model->imports().startImport(std::move(folder), std::move(files));
        (void)job;
    }(this, folder, std::move(files)));
}

}  // namespace palomir::library
