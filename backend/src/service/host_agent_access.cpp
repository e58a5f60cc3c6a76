// The application's own method "palomir.host.AgentAccess/Set": what the
// clients of the catalog's socket may do. It belongs to no service, so the
// socket's method lookup never finds it, and the host looks it up only for
// the application's calls.

#include <string>
#include <string_view>

#include "palomir/host/agent_access.pb.h"
#include "palomir/service/host_state.hpp"

namespace palomir::service {
namespace {

constexpr std::string_view k_set_agent_access = "palomir.host.AgentAccess/Set";

}  // namespace

Status Host::State::client_keeps_files(std::string_view delete_files_below) const {
    if (current_client_ == 0 || delete_files_below.empty()) return Status();
    return invalid_argument("delete_files_below",
                            "agents remove photos from the catalog only; they delete no files",
                            "agents may not delete files from disk");
}

void Host::State::register_in_process_methods() {
    in_process_methods.emplace(
        std::string(k_set_agent_access), [this](std::string_view bytes) -> Result<std::string> {
            Result<host::SetAgentAccessRequest> request =
                detail::decode_request<host::SetAgentAccessRequest>(bytes);
            if (!request.ok()) return std::move(request).error();
            std::optional<std::filesystem::path> root;
            if (!request->export_root().empty()) {
                root = std::filesystem::path(request->export_root());
                if (!root->is_absolute()) {
                    return invalid_argument("export_root", "the export root is not absolute",
                                            "the folder agents may export into is not an "
                                            "absolute path");
                }
            }
            agent_access = detail::AgentAccess{.read_only = request->read_only(),
                                               .export_root = std::move(root)};
            return serialize_message(host::SetAgentAccessResponse());
        });
}

}  // namespace palomir::service
