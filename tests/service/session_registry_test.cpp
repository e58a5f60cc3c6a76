// The registry of open render sessions: identifiers, their order, lookups
// for a calling client and removals.

#include "palomir/service/session_registry.hpp"

#include <gtest/gtest.h>

namespace palomir::service::detail {
namespace {

// The two pointers stay null, since these tests only store, find and remove entries and never use
// what they would point to.
SessionRegistry::Entry entry(std::int64_t version, ClientId client) {
    return SessionRegistry::Entry{catalog::VersionId(version), nullptr, client, nullptr};
}

// Gives the client numbers as text, not the session identifiers, in the order in which the
// registry lists the sessions. The tests give the sessions of a version different clients, so a
// number tells which session it is.
std::vector<std::string> ids_of(const SessionRegistry& registry, std::int64_t version) {
    std::vector<std::string> clients;
    for (const SessionRegistry::Entry& found : registry.sessions_of(catalog::VersionId(version))) {
        clients.push_back(std::to_string(found.client));
    }
    return clients;
}

TEST(SessionRegistry, NumbersFromOneInByteOrderNeverReusingAnIdentifier) {
    SessionRegistry registry;
    // Client and session get the same number, so "10" in the list below stands for session-10.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(registry.add(entry(7, static_cast<ClientId>(i))), "session-" + std::to_string(i));
    }
    // Byte order: session-10 comes right after session-1.
    EXPECT_EQ(ids_of(registry, 7),
              (std::vector<std::string>{"1", "10", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(registry.all_sessions().size(), 10U);
    registry.clear();
    EXPECT_TRUE(registry.all_sessions().empty());
    // Clearing drops the entries but not the counter: after ten sessions the next is 11, and an
    // identifier a client still holds cannot come to mean a new session.
    EXPECT_EQ(registry.add(entry(7, 0)), "session-11");
}

TEST(SessionRegistry, ACallerFindsOnlyItsOwnSessions) {
    SessionRegistry registry;
    const std::string application = registry.add(entry(1, 0));
    const std::string socket = registry.add(entry(1, 4));
    EXPECT_TRUE(registry.find(application, 0).ok());
    EXPECT_TRUE(registry.find(socket, 4).ok());
    // Another client's session answers like one that does not exist.
    for (const auto& [id, client] :
         {std::pair{application, ClientId{4}}, std::pair{socket, ClientId{0}},
          std::pair{std::string("session-9"), ClientId{0}}}) {
        const Result<SessionRegistry::Entry> found = registry.find(id, client);
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().code(), ErrorCode::not_found);
        EXPECT_EQ(found.error().message(), "the host has no such render session");
        EXPECT_EQ(std::get<std::string>(found.error().details().at("entity")), "session");
        // The error repeats the identifier that was asked for, also when the session exists but
        // belongs to another client.
        EXPECT_EQ(std::get<std::string>(found.error().details().at("id")), id);
    }
    // Frame delivery looks sessions up whoever owns them.
    EXPECT_EQ(registry.find(socket).value().client, 4U);
}

TEST(SessionRegistry, RemovesOneByIdentifierVersionOrClient) {
    SessionRegistry registry;
    const std::string first = registry.add(entry(1, 0));
    registry.add(entry(1, 5));
    registry.add(entry(2, 5));
    registry.add(entry(2, 0));
    EXPECT_TRUE(registry.remove(first));
    // Removing an identifier that is already gone is no error, it just answers false.
    EXPECT_FALSE(registry.remove(first));
    EXPECT_EQ(ids_of(registry, 1), (std::vector<std::string>{"5"}));
    // Client 5 has a session on both versions and loses both; only client 0 on version 2 is left
    // for the removal by version.
    registry.remove_for_client(5);
    EXPECT_TRUE(ids_of(registry, 1).empty());
    EXPECT_EQ(ids_of(registry, 2), (std::vector<std::string>{"0"}));
    registry.remove_for_version(catalog::VersionId(2));
    EXPECT_TRUE(registry.all_sessions().empty());
}

}  // namespace
}  // namespace palomir::service::detail
