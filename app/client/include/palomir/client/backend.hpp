#pragma once

// The application's one owner of the backend host. start() prepares the
// application's folders, creates the host, starts the event hub and opens (or
// creates) the default catalog; the outcome is the state. stop() stops the hub
// and closes the host and changes no property. The GUI thread only.

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "palomir/client/agent_access.hpp"
#include "palomir/client/backend_functions.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::client {

class Backend : public QObject {
    Q_OBJECT

  public:
    struct Failure {
        enum class Kind { backend, folder };
        Failure(Kind kind, PalomirError error, QString folder)
            : kind(kind), error(std::move(error)), folder(std::move(folder)) {}
        bool operator==(const Failure&) const = default;
        Kind kind;
        PalomirError error;  // backend
        QString folder;      // folder: why the folders are not usable
    };
    struct State {
        enum class Kind { starting, ready, failed };
        explicit State(Kind kind, std::optional<Failure> failure = std::nullopt)
            : kind(kind), failure(std::move(failure)) {}
        bool operator==(const State&) const = default;
        Kind kind;
        std::optional<Failure> failure;
    };

    // The kernel library and the model source are the program's (see
    // programKernelLibrary() and modelSource()); tests give their own.
    explicit Backend(BackendFunctions functions,
                     std::optional<QUrl> kernelLibrary = programKernelLibrary(),
                     std::optional<QUrl> modelSource = Backend::modelSource());
    ~Backend() override;

    // What the catalog's socket clients may do, handed to the host by start()
    // right after creating it and before the catalog opens, so the socket never
    // serves more than this. Set it before start(); later changes go to the
    // host through sendAgentAccess().
    void setAgentAccess(AgentAccess access) { agentAccess_ = std::move(access); }

    // Once per process: a second start, during or after the first, changes
    // nothing.
    Task<> start(PalomirHost::Observer observer = {});
    void stop();
    // Whether the start failed only because another program (an agent's
    // helper, another session of this one) holds the catalog: the host runs,
    // and the catalog opens once that program lets it go.
    bool waitsForCatalog() const;
    // While waitsForCatalog(): asks the host once more to open the catalog;
    // the state becomes ready, or failed with the new error. Otherwise
    // nothing happens.
    Task<> openCatalogAgain();
    // Deletes the default catalog without a host; false on any failure.
    bool deleteCatalog() const;
    // The same, with the reason of a failure (code 0 when the folders could
    // not be had).
    Status deleteCatalogStatus() const;

    const State& state() const { return state_; }
    const std::optional<palomir::v1::CatalogInfo>& catalog() const { return catalog_; }
    const std::shared_ptr<PalomirHost>& host() const { return host_; }
    EventHub* events() const { return events_.get(); }

    // The deployment's "PalomirModelSource" (https or a "file:" folder).
    static std::optional<QUrl> modelSource();
    // ../lib/palomir/libpalomir_kernels.so from the program's folder, when it
    // exists.
    static std::optional<QUrl> programKernelLibrary();

  signals:
    void stateChanged();
    void catalogChanged();

  private:
    Task<> openCatalog();
    void setState(State state);
    void setCatalog(palomir::v1::CatalogInfo catalog);

    const BackendFunctions functions_;
    const std::optional<QUrl> kernelLibrary_;
    const std::optional<QUrl> modelSource_;
    State state_{State::Kind::starting};
    std::optional<palomir::v1::CatalogInfo> catalog_;
    std::shared_ptr<PalomirHost> host_;
    std::unique_ptr<EventHub> events_;
    AgentAccess agentAccess_;
};

// The command-line helper, ../libexec/palomir/palomir from the program's
// folder, when it is an executable file: its path.
std::optional<QString> helperToolURL();

}  // namespace palomir::client
