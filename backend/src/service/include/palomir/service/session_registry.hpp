#pragma once

// The host's open render sessions, by identifier: "session-{n}" with n from 1,
// never handed out twice in the life of a host. Each entry names the version
// shown, the client that opened the session (0 for the application) and,
// for a session that shows the photo before its edits, the version's first
// document. Entries are handed out as copies, so a session stays alive while
// an operation works with it even if it is closed meanwhile.
//
// Threads: the host queue only (no lock).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/identifier.hpp"
#include "palomir/document/document.hpp"
#include "palomir/engine/render_session.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/stream_sink.hpp"

namespace palomir::service::detail {

class SessionRegistry {
  public:
    struct Entry {
        catalog::VersionId version_id;
        std::shared_ptr<engine::RenderSession> session;
        ClientId client = 0;
        // Only for a session showing the photo before its edits.
        std::shared_ptr<const document::EditDocument> before_base;
    };

    // Registers the entry under the next identifier and gives it.
    std::string add(Entry entry);
    // The entry of that identifier. Errors: NOT_FOUND "the host has no such
    // render session" (entity "session", id).
    Result<Entry> find(std::string_view id) const;
    // The same for a call of `client`: another client's session answers
    // exactly like a missing one, so no client reaches or learns of another's.
    Result<Entry> find(std::string_view id, ClientId client) const;
    // Every entry of the version, in identifier order.
    std::vector<Entry> sessions_of(catalog::VersionId version) const;
    std::vector<std::shared_ptr<engine::RenderSession>> all_sessions() const;
    // Whether an entry was removed.
    bool remove(std::string_view id);
    void remove_for_version(catalog::VersionId version);
    void remove_for_client(ClientId client);
    // Removes every entry; numbering goes on.
    void clear();

  private:
    // Byte order of the identifiers: "session-10" before "session-2".
    std::map<std::string, Entry, std::less<>> entries_;
    std::uint64_t next_number_ = 1;
};

}  // namespace palomir::service::detail
