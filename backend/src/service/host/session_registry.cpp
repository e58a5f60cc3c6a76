/*
 * Keeps the open render sessions by id and finds them by id, version or client. Lookups return
 * copies of the entries, so a result stays usable when its entry is removed. The map takes no
 * lock, so callers must not change it while another thread uses it.
 */
#include "palomir/service/session_registry.hpp"

#include <fmt/format.h>

#include <utility>

namespace palomir::service::detail {
namespace {

Error no_session(std::string_view id) {
    return Error(ErrorCode::not_found, "the host has no such render session")
        .with_detail("entity", "session")
        .with_detail("id", std::string(id));
}

}  // namespace

std::string SessionRegistry::add(Entry entry) {
    // The counter only grows, so an id isn't reused: if session-4 is the newest and is removed,
    // the next one is still session-5.
    std::string id = fmt::format("session-{}", next_number_++);
    entries_.emplace(id, std::move(entry));
    return id;
}

Result<SessionRegistry::Entry> SessionRegistry::find(std::string_view id) const {
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return no_session(id);
    }
    return found->second;
}

// Another client's session gives the same not_found error as an unknown id, so the answer doesn't
// reveal that it exists.
Result<SessionRegistry::Entry> SessionRegistry::find(std::string_view id, ClientId client) const {
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.client != client) {
        return no_session(id);
    }
    return found->second;
}

std::vector<SessionRegistry::Entry> SessionRegistry::sessions_of(catalog::VersionId version) const {
    std::vector<Entry> entries;
    for (const auto& [id, entry] : entries_) {
        if (entry.version_id == version) {
            entries.push_back(entry);
        }
    }
    return entries;
}

// The list is separate from the map, so entries may be removed while a caller walks it.
std::vector<std::shared_ptr<engine::RenderSession>> SessionRegistry::all_sessions() const {
    std::vector<std::shared_ptr<engine::RenderSession>> sessions;
    sessions.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) {
        sessions.push_back(entry.session);
    }
    return sessions;
}

bool SessionRegistry::remove(std::string_view id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return false;
    }
    entries_.erase(found);
    return true;
}

// Removal drops the registry's reference only; a session lives on while someone else holds its
// shared pointer.
void SessionRegistry::remove_for_version(catalog::VersionId version) {
    std::erase_if(entries_,
                  [version](const auto& item) { return item.second.version_id == version; });
}

void SessionRegistry::remove_for_client(ClientId client) {
    std::erase_if(entries_, [client](const auto& item) { return item.second.client == client; });
}

void SessionRegistry::clear() { entries_.clear(); }

}  // namespace palomir::service::detail
