/*
 * Reads the stored agent access settings into an AgentAccess and sends such a value to the host as
 * one request.
 */
#include "palomir/client/agent_access.hpp"

#include "palomir/host/agent_access.pb.h"

namespace palomir::client {

AgentAccess storedAgentAccess(const PreferenceStore& preferences) {
    AgentAccess access;
    access.readOnly = preferences.boolValue(kAgentsReadOnlyKey, false);
    // A stored value of another type than text leaves exportRoot unset.
    if (const std::optional<PreferenceValue> folder = preferences.value(kAgentsExportFolderKey)) {
        if (const QString* text = folder->get<QString>()) access.exportRoot = *text;
    }
    return access;
}

// Both parameters are taken by value, so the coroutine's own copies, and with them the host,
// outlive the suspension.
Task<Status> sendAgentAccess(std::shared_ptr<PalomirHost> host, AgentAccess access) {
    palomir::host::SetAgentAccessRequest request;
    request.set_read_only(access.readOnly);
    if (access.exportRoot) request.set_export_root(access.exportRoot->toStdString());
    Result<palomir::host::SetAgentAccessResponse> answer =
        co_await host->call<palomir::host::SetAgentAccessResponse>("palomir.host.AgentAccess/Set",
                                                                   request);
    if (!answer.ok()) co_return Status(answer.error());
    co_return Status();
}

}  // namespace palomir::client
