// What the clients of the catalog's socket may do. The application's own
// method "palomir.host.AgentAccess/Set" belongs to no service, so the socket's
// method lookup never finds it, and the host looks it up only for the
// application's calls. "palomir.host.AgentAccess/Restrict" is the socket
// clients' own: it only ever narrows what their connection may do.

#include <string>
#include <string_view>

#include "descriptor_lookup.hpp"
#include "palomir/host/agent_access.pb.h"
#include "palomir/service/export_service.hpp"
#include "palomir/service/host_state.hpp"

namespace palomir::service {
namespace {

constexpr std::string_view k_set_agent_access = "palomir.host.AgentAccess/Set";

// An absolute folder from a request's text; none for an empty text.
Result<std::optional<std::filesystem::path>> export_root_of(const std::string& text,
                                                            std::string_view message) {
    if (text.empty()) return std::optional<std::filesystem::path>();
    std::filesystem::path root(text);
    if (!root.is_absolute()) {
        return invalid_argument("export_root", "the export root is not absolute",
                                std::string(message));
    }
    return std::optional<std::filesystem::path>(std::move(root));
}

// Where exports below both folders may land: the deeper of the two, since
// two folders' trees either nest or share nothing; when they share nothing, an
// empty path, which resolves to no folder and so admits no destination.
std::filesystem::path narrower_root(const std::filesystem::path& one,
                                    const std::filesystem::path& other) {
    if (detail::check_export_root(one, other).ok()) return one;
    if (detail::check_export_root(other, one).ok()) return other;
    return std::filesystem::path();
}

}  // namespace

bool HostState::reads_only(detail::ClientId client) const {
    if (read_only) return true;
    if (client == 0) return false;
    if (agent_access.read_only) return true;
    const auto own = connection_access.find(client);
    return own != connection_access.end() && own->second.read_only;
}

std::optional<std::filesystem::path> HostState::client_export_root() const {
    if (current_client_ == 0) return std::nullopt;
    const auto own = connection_access.find(current_client_);
    if (own == connection_access.end() || !own->second.export_root.has_value()) {
        return agent_access.export_root;
    }
    if (!agent_access.export_root.has_value()) return own->second.export_root;
    return narrower_root(*own->second.export_root, *agent_access.export_root);
}

Status HostState::client_keeps_files(std::string_view delete_files_below) const {
    if (current_client_ == 0 || delete_files_below.empty()) return Status();
    return invalid_argument("delete_files_below",
                            "agents remove photos from the catalog only; they delete no files",
                            "agents may not delete files from disk");
}

void HostState::register_in_process_methods() {
    in_process_methods.emplace(
        std::string(k_set_agent_access), [this](std::string_view bytes) -> Result<std::string> {
            Result<host::SetAgentAccessRequest> request =
                detail::decode_request<host::SetAgentAccessRequest>(bytes);
            if (!request.ok()) return std::move(request).error();
            Result<std::optional<std::filesystem::path>> root =
                export_root_of(request->export_root(),
                               "the folder agents may export into is not an absolute path");
            if (!root.ok()) return std::move(root).error();
            agent_access = detail::AgentAccess{.read_only = request->read_only(),
                                               .export_root = std::move(root).value()};
            return serialize_message(host::SetAgentAccessResponse());
        });
}

void HostState::register_agent_access_methods() {
    const google::protobuf::ServiceDescriptor& service = detail::find_service(
        *host::RestrictAgentAccessRequest::descriptor()->file(), "AgentAccess");
    registry.add_unary<host::RestrictAgentAccessRequest, host::RestrictAgentAccessResponse>(
        detail::find_method(service, "Restrict"),
        [this](const host::RestrictAgentAccessRequest& request)
            -> Result<host::RestrictAgentAccessResponse> {
            if (current_client_ == 0) {
                return Error(ErrorCode::method_unavailable,
                             "only a client of the catalog's socket restricts its connection")
                    .with_detail("method", "palomir.host.AgentAccess/Restrict");
            }
            Result<std::optional<std::filesystem::path>> root =
                export_root_of(request.export_root(),
                               "the folder the connection may export into is not an "
                               "absolute path");
            if (!root.ok()) return std::move(root).error();
            detail::AgentAccess& own = connection_access[current_client_];
            own.read_only = own.read_only || request.read_only();
            if (root->has_value()) {
                own.export_root =
                    own.export_root.has_value() ? narrower_root(**root, *own.export_root) : **root;
            }
            return host::RestrictAgentAccessResponse();
        });
}

}  // namespace palomir::service
