/*
 * Brings the host up and opens the catalog, publishing progress as a state and a catalog with
 * change signals. start() prepares the folders, creates the host and its event hub, sends the
 * agent access and then opens the catalog; a failing step leaves the state at failed with its
 * cause. A catalog that was locked can be tried again through openCatalogAgain() on the same host.
 * Deleting a catalog and locating the installed helper files work without a running host.
 */
#include "palomir/client/backend.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <utility>

#include "palomir/client/app_config.hpp"
#include "palomir/client/app_directories.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/v1/error_code.pb.h"

namespace palomir::client {
namespace {

Q_LOGGING_CATEGORY(backendLog, "palomir.backend")

}  // namespace

Backend::Backend(BackendFunctions functions, std::optional<QUrl> kernelLibrary,
                 std::optional<QUrl> modelSource)
    : functions_(functions),
      kernelLibrary_(std::move(kernelLibrary)),
      modelSource_(std::move(modelSource)) {}

Backend::~Backend() = default;

Task<> Backend::start(PalomirHost::Observer observer) {
    // Creation happens at most once: a call is ignored when a host exists or the state has moved
    // on from starting, a failed start included.
    if (state_.kind != State::Kind::starting || host_) co_return;
    Result<AppDirectories, FolderFailure> directories = AppDirectories::make();
    if (!directories.ok()) {
        setState(State(State::Kind::failed, Failure(Failure::Kind::folder, PalomirError(),
                                                    directories.error().description)));
        co_return;
    }
    // Every other option stays unset: the backend then keeps its caches and
    // data under the user's own folders.
    const PalomirHostOptions options(kernelLibrary_, directories.value().home,
                                     directories.value().sockets, false, modelSource_);
    Result<std::shared_ptr<PalomirHost>> created =
        PalomirHost::create(functions_, options, std::move(observer));
    if (!created.ok()) {
        setState(State(State::Kind::failed, Failure(Failure::Kind::backend, created.error(), {})));
        co_return;
    }
    host_ = created.value();
    events_ = std::make_unique<EventHub>(host_);
    // Before the catalog opens: its socket starts serving with it. A stored
    // access the host refuses leaves agents reading only, never more.
    if (const Status sent = co_await sendAgentAccess(host_, agentAccess_); !sent.ok()) {
        qCWarning(backendLog) << "the stored agent access was not taken:"
                              << QString::fromStdString(sent.error().message);
        // The fallback omits the export folder and must itself succeed. If it is refused too, the
        // state becomes failed and the catalog is not opened.
        if (const Status strict =
                co_await sendAgentAccess(host_, AgentAccess{.readOnly = true, .exportRoot = {}});
            !strict.ok()) {
            setState(
                State(State::Kind::failed, Failure(Failure::Kind::backend, strict.error(), {})));
            co_return;
        }
    }

    co_await openCatalog();
}

Task<> Backend::openCatalog() {
    // The folders are asked for afresh because a retry may come much later. This also restricts
    // the caches folder to its owner if it has appeared since start() checked.
    Result<AppDirectories, FolderFailure> directories = AppDirectories::make();
    if (!directories.ok()) {
        setState(State(State::Kind::failed, Failure(Failure::Kind::folder, PalomirError(),
                                                    directories.error().description)));
        co_return;
    }
    palomir::v1::OpenCatalogRequest request;
    request.set_path(directories.value().catalog.toLocalFile().toStdString());
    request.set_create(true);
    const CatalogServiceClient catalogs(host_);
    Result<palomir::v1::OpenCatalogResponse> opened = co_await catalogs.openCatalog(request);
    if (!opened.ok()) {
        setState(State(State::Kind::failed, Failure(Failure::Kind::backend, opened.error(), {})));
        co_return;
    }
    // The catalog is set before the state, so a handler of stateChanged that sees ready finds the
    // catalog in place.
    setCatalog(opened.value().catalog());
    setState(State(State::Kind::ready));
}

// True for just one kind of failure: the host exists and the backend answered that the catalog is
// locked. Folder failures and other backend errors do not qualify.
bool Backend::waitsForCatalog() const {
    return host_ && state_.kind == State::Kind::failed && state_.failure &&
           state_.failure->kind == Failure::Kind::backend &&
           state_.failure->error.code == palomir::v1::ERROR_CODE_CATALOG_LOCKED;
}

// The state stays failed while the new attempt runs. If the outcome is an equal failure, setState
// emits nothing.
Task<> Backend::openCatalogAgain() {
    if (!waitsForCatalog()) co_return;
    co_await openCatalog();
}

// The event hub is stopped before the host it was built on is closed. Either may be missing when
// start() ended early.
void Backend::stop() {
    if (events_) events_->stop();
    if (host_) host_->close();
}

bool Backend::deleteCatalog() const { return deleteCatalogStatus().ok(); }

// Needs no host_, just the function table and the folders. A folder failure is reported as an
// error with code 0 and the folder's description.
Status Backend::deleteCatalogStatus() const {
    Result<AppDirectories, FolderFailure> directories = AppDirectories::make();
    if (!directories.ok()) return PalomirError(0, directories.error().description.toStdString());
    return PalomirHost::deleteCatalog(functions_, directories.value().catalog,
                                      directories.value().home);
}

std::optional<QUrl> Backend::modelSource() { return AppConfig::load().modelSource; }

// Resolved against the program's own folder, not the working directory: a program in /opt/app/bin
// looks in /opt/app/lib/palomir. None when the file does not exist.
std::optional<QUrl> Backend::programKernelLibrary() {
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("../lib/palomir/libpalomir_kernels.so"));
    if (!QFileInfo::exists(path)) return std::nullopt;
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

// The new value is stored before the signal, so handlers read the current state. Setting an equal
// state is silent.
void Backend::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    emit stateChanged();
}

void Backend::setCatalog(palomir::v1::CatalogInfo catalog) {
    // Compared field by field, so an equal record raises no signal; the first one always does.
    if (catalog_ && google::protobuf::util::MessageDifferencer::Equals(*catalog_, catalog)) return;
    catalog_ = std::move(catalog);
    emit catalogChanged();
}

// Gives a cleaned absolute path, not a URL, and none unless the file is there and executable.
std::optional<QString> helperToolURL() {
    const QFileInfo helper(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("../libexec/palomir/palomir")));
    if (!helper.isFile() || !helper.isExecutable()) return std::nullopt;
    return QDir::cleanPath(helper.absoluteFilePath());
}

}  // namespace palomir::client
