/*
 * Brings up a host, an event hub and a library model, each built on the one before, and takes them
 * down in reverse. Results arrive asynchronously, so the constructor and openLens process events
 * until theirs are in. A failed step returns early and leaves open() false.
 */
#include "open_library.hpp"

#include <QEventLoop>

#include "../catalog/library_catalog.hpp"
#include "app_bench_support.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/service_clients.hpp"

namespace palomir::library {
namespace {

void spin(const std::function<bool()>& done) {
    bench::processEventsUntil(done, QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

const std::string& benchLibraryPackage() {
    // Resolved on the first call only; later calls return the same string.
    static const std::string path =
        palomir::bench::library_catalog_package(PALOMIR_BENCH_WORK_DIR).string();
    return path;
}

OpenLibrary::OpenLibrary() {
    bench::ensureApplication();
    client::PalomirHostOptions options;
    options.home = QUrl::fromLocalFile(home_.path());
    options.socketDirectory = QUrl::fromLocalFile(sockets_.path());
    auto created = client::PalomirHost::create(client::linkedBackend(), options);
    // An early return leaves model_ null, so check open() before using model().
    if (!created.ok()) return;
    host_ = created.value();
    events_ = std::make_unique<client::EventHub>(host_);
    palomir::v1::OpenCatalogRequest request;
    request.set_path(benchLibraryPackage());
    std::optional<client::Result<palomir::v1::OpenCatalogResponse>> opened;
    scope_.start(settle(client::CatalogServiceClient(host_).openCatalog(request), &opened));
    // The coroutine writes into the local `opened`, which must outlive it.
    spin([&] { return opened.has_value(); });
    if (!opened->ok()) return;
    model_ = std::make_unique<LibraryModel>(host_, *events_, preferences_,
                                            QUrl::fromLocalFile("/nonexistent/Copies"), clock_);
    spin([&] { return !model_->pages().isLoading() && model_->sources().total > 0; });
    open_ = model_->pages().total() == palomir::bench::k_library_photos;
}

OpenLibrary::~OpenLibrary() {
    // The model was given the hub by reference, so it goes first.
    model_.reset();
    if (events_) events_->stop();
    if (host_) host_->close();
}

void OpenLibrary::openLens(LibraryLens::Kind kind) {
    model_->closeLens();
    model_->reloadLens(true);
    // Taken before opening, so that even a reading finished inside openLens ends the wait.
    const std::int64_t readings = model_->lens().readings();
    model_->openLens(kind);
    spin([&] { return model_->lens().readings() > readings || model_->failure(); });
}

}  // namespace palomir::library
