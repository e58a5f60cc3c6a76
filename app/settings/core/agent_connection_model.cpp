/*
 * Keeps the agents' access, a read-only flag and an optional export folder, in step between the
 * preference store, this model and the backend. A setter writes the preference, updates the
 * member, sends the whole access and then signals if the value changed. Separately, the polling
 * coroutine records whether the host serves a socket and how many connections it has, and status()
 * joins that with whether there is a usable command. The command line and its text for copying are
 * built on request from the same members, so they follow the current access.
 */
#include "palomir/settings/agent_connection_model.hpp"

#include <QLoggingCategory>

#include "palomir/client/strings.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/v1/system_service.pb.h"

namespace palomir::settings {
namespace {

Q_LOGGING_CATEGORY(agentsLog, "palomir.settings.agents")

}  // namespace

// Builds a complete JSON string, quotes included. For example, the three characters a"b come out
// as "a\"b", and an empty text as a pair of quotes.
QString jsonStringLiteral(const QString& text) {
    QString literal;
    // Room for the text and its two quotes; escapes may still make the string grow.
    literal.reserve(text.size() + 2);
    literal.append(u'"');
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        switch (unit) {
            case u'"':
                literal.append(QStringLiteral("\\\""));
                break;
            case u'\\':
                literal.append(QStringLiteral("\\\\"));
                break;
            case u'\b':
                literal.append(QStringLiteral("\\b"));
                break;
            case u'\f':
                literal.append(QStringLiteral("\\f"));
                break;
            case u'\n':
                literal.append(QStringLiteral("\\n"));
                break;
            case u'\r':
                literal.append(QStringLiteral("\\r"));
                break;
            case u'\t':
                literal.append(QStringLiteral("\\t"));
                break;
            default:
                if (unit < 0x20) {
                    literal.append(
                        QStringLiteral("\\u%1").arg(unsigned{unit}, 4, 16, QLatin1Char('0')));
                } else {
                    // Other characters, surrogate halves included, pass as they are:
                    // the pair stays a pair.
                    literal.append(character);
                }
        }
    }
    literal.append(u'"');
    return literal;
}

AgentConnectionModel::AgentConnectionModel(std::shared_ptr<client::PalomirHost> host,
                                           std::optional<QString> command, QString catalog,
                                           client::PreferenceStore& preferences)
    : host_(std::move(host)),
      command_(std::move(command)),
      catalog_(std::move(catalog)),
      preferences_(preferences) {
    const client::AgentAccess stored = client::storedAgentAccess(preferences_);
    readOnly_ = stored.readOnly;
    exportFolder_ = stored.exportRoot;
    // Written back as it was read; the backend already holds it (Backend::start).
    if (exportFolder_) {
        preferences_.set(client::PreferenceValue(*exportFolder_), client::kAgentsExportFolderKey);
    } else {
        // No folder is represented by an absent key, so whatever was read as no folder leaves no
        // value behind.
        preferences_.removeValue(client::kAgentsExportFolderKey);
    }
}

void AgentConnectionModel::setReadOnly(bool readOnly) {
    // The store and the backend get the value even when it equals the current one, so setting it
    // again also sends it again. The signal comes last, when the member already holds the new
    // value.
    preferences_.set(client::PreferenceValue(readOnly), client::kAgentsReadOnlyKey);
    const bool changed = readOnly != readOnly_;
    readOnly_ = readOnly;
    sendAccess();
    if (changed) emit readOnlyChanged();
}

void AgentConnectionModel::setExportFolder(std::optional<QString> folder) {
    if (folder) {
        preferences_.set(client::PreferenceValue(*folder), client::kAgentsExportFolderKey);
    } else {
        preferences_.removeValue(client::kAgentsExportFolderKey);
    }
    // Compared before the next line moves the folder away.
    const bool changed = folder != exportFolder_;
    exportFolder_ = std::move(folder);
    sendAccess();
    if (changed) emit exportFolderChanged();
}

// Returns nothing without a usable command; the dereference of command_ relies on that test. With
// read-only set and the folder /tmp/my out, the arguments after the catalog are --read-only,
// --export-root and /tmp/my out. Each is its own list item, so the space needs no quoting.
std::optional<AgentConnectionModel::CommandLine> AgentConnectionModel::commandLine() const {
    if (!isCommandUsable()) return std::nullopt;
    CommandLine line{*command_, {QStringLiteral("mcp"), QStringLiteral("--catalog"), catalog_}};
    if (readOnly_) line.arguments.append(QStringLiteral("--read-only"));
    if (exportFolder_) line.arguments << QStringLiteral("--export-root") << *exportFolder_;
    return line;
}

AgentConnectionModel::Status AgentConnectionModel::status() const {
    // A missing command outranks reachability: even a host that serves its socket gives noCommand
    // then.
    if (!isCommandUsable()) return Status::noCommand;
    return reachable_ ? Status::ready : Status::closed;
}

const char* AgentConnectionModel::statusKey(Status status) {
    switch (status) {
        case Status::noCommand:
            return "settings.agents.status.noCommand";
        case Status::ready:
            return "settings.agents.status.ready";
        case Status::closed:
            return "settings.agents.status.closed";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new status lacks a case.
    return "settings.agents.status.closed";
}

QString AgentConnectionModel::message(const CommandLine& line) {
    QStringList encoded;
    encoded.reserve(line.arguments.size());
    // Each argument is encoded before joining, so a comma or quote inside one cannot split the
    // array: mcp and a,b give ["mcp", "a,b"].
    for (const QString& argument : line.arguments) encoded.append(jsonStringLiteral(argument));
    const QString arguments =
        QLatin1Char('[') + encoded.join(QStringLiteral(", ")) + QLatin1Char(']');
    // The program is encoded as well: the table's text frames both values as
    // JSON without quotes of its own, so the copied text always parses.
    return client::Strings::launch().format(settingsText("settings.agents.message %@ %@"),
                                            {jsonStringLiteral(line.program), arguments});
}

// Asks the host at once and then after each pause, until a stop is requested or the sleep fails.
client::Task<> AgentConnectionModel::watch(client::Clock& clock) {
    for (;;) {
        if ((co_await client::currentStopToken()).stop_requested()) co_return;
        client::Result<v1::GetInfoResponse> info = co_await host_->call<v1::GetInfoResponse>(
            "palomir.v1.SystemService/GetInfo", v1::GetInfoRequest());
        // The stop may have come while the call was under way; checking again keeps a stopped
        // watch from changing the model or emitting signals.
        if ((co_await client::currentStopToken()).stop_requested()) co_return;
        if (info.ok()) {
            setReachable(info.value().serves_socket());
            setConnections(static_cast<std::int64_t>(info.value().socket_connections()));
        } else {
            // A host that no longer answers serves no socket either.
            setReachable(false);
            setConnections(0);
        }
        const client::Status slept = co_await clock.sleep(kPollInterval);
        // A failed sleep must end the loop, which would otherwise call the host again and again
        // without a pause.
        if (!slept.ok()) co_return;
    }
}

void AgentConnectionModel::setReachable(bool reachable) {
    // The poll comes here each round, so an unchanged answer must not emit.
    if (reachable == reachable_) return;
    reachable_ = reachable;
    emit reachableChanged();
}

void AgentConnectionModel::setConnections(std::int64_t connections) {
    if (connections == connections_) return;
    connections_ = connections;
    emit connectionsChanged();
}

void AgentConnectionModel::sendAccess() {
    // Both fields travel together as a copy made now; a setter called later does not alter an
    // access already being sent.
    sends_.start(sending(client::AgentAccess{.readOnly = readOnly_, .exportRoot = exportFolder_}));
}

client::Task<> AgentConnectionModel::sending(client::AgentAccess access) {
    const client::Status sent = co_await client::sendAgentAccess(host_, std::move(access));
    // A failure is logged and accessSent stays silent, while the preference and the member keep
    // the new value.
    if (!sent.ok()) {
        qCWarning(agentsLog) << "the agents' access did not reach the backend:"
                             << QString::fromStdString(sent.error().message);
        co_return;
    }
    emit accessSent();
}

}  // namespace palomir::settings
