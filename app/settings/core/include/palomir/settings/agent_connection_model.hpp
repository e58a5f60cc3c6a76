#pragma once
// The connection of outside agents to the open catalog through the
// command-line helper. Made with the host, the helper's path (when the
// installation has an executable helper) and the open catalog's path. Keeps
// what the user allows agents ("agents.readOnly", "agents.exportFolder"),
// hands every change of it to the backend, which enforces it on the socket,
// builds the helper's command line and the text to copy into an agent's
// configuration, and, while watch() runs, follows whether the backend serves
// its socket and how many clients are connected. GUI thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "palomir/client/agent_access.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/task.hpp"

namespace palomir::settings {

// `text` as a JSON string literal: in double quotes, with `"` and `\`
// escaped and every character below U+0020 written as \b, \f, \n, \r, \t or
// \u00XX, so that any text, control characters included, parses back to
// itself.
QString jsonStringLiteral(const QString& text);

class AgentConnectionModel : public QObject {
    Q_OBJECT

  public:
    enum class Status { noCommand, ready, closed };

    struct CommandLine {
        QString program;
        QStringList arguments;
        bool operator==(const CommandLine&) const = default;
    };

    // How often watch() asks the backend.
    static constexpr std::chrono::seconds kPollInterval{2};

    AgentConnectionModel(std::shared_ptr<client::PalomirHost> host, std::optional<QString> command,
                         QString catalog, client::PreferenceStore& preferences);

    const std::optional<QString>& command() const { return command_; }
    const QString& catalog() const { return catalog_; }
    bool isReachable() const { return reachable_; }
    std::int64_t connections() const { return connections_; }
    bool readOnly() const { return readOnly_; }
    const std::optional<QString>& exportFolder() const { return exportFolder_; }

    // Each assignment is stored at once (nothing removes the folder's key) and
    // handed to the backend; only a change is told.
    void setReadOnly(bool readOnly);
    void setExportFolder(std::optional<QString> folder);

    // Whether there is a helper to start (an installation here never runs
    // from a moved copy, so a present helper is always usable).
    bool isCommandUsable() const { return command_.has_value(); }
    // The program and its arguments: "mcp", "--catalog", the catalog, then
    // "--read-only" and "--export-root" with the folder as set. None without
    // a usable command.
    std::optional<CommandLine> commandLine() const;
    Status status() const;
    // The status's key in the table "PalomirSettings".
    static const char* statusKey(Status status);
    // The text to copy into an agent's configuration: the program and the
    // arguments, each a JSON string literal, the arguments as a JSON array.
    static QString message(const CommandLine& line);

    // Asks the backend at once and then every kPollInterval on `clock` until
    // the task is cancelled. A failed answer (the host closed, for one) counts
    // as not reachable with no connections.
    client::Task<> watch(client::Clock& clock);

  signals:
    void reachableChanged();
    void connectionsChanged();
    void readOnlyChanged();
    void exportFolderChanged();
    // The backend holds the access as it was at the last change.
    void accessSent();

  private:
    void setReachable(bool reachable);
    void setConnections(std::int64_t connections);
    // Hands the current access to the backend; a failure is logged, and the
    // next change sends again.
    void sendAccess();
    client::Task<> sending(client::AgentAccess access);

    const std::shared_ptr<client::PalomirHost> host_;
    const std::optional<QString> command_;
    const QString catalog_;
    client::PreferenceStore& preferences_;
    bool reachable_ = false;
    std::int64_t connections_ = 0;
    bool readOnly_ = false;
    std::optional<QString> exportFolder_;
    client::TaskScope sends_;
};

}  // namespace palomir::settings
