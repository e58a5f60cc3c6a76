// Settling sidecar conflicts through a real host, by call and over the
// socket: the resolution is checked first, the catalog's side rewrites the
// sidecar, the sidecar's side changes the catalog and announces its commits
// before the versions, and photos without a conflict are skipped.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "error_details.hpp"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/sidecar.pb.h"
#include "palomir/wire/json_rpc.hpp"
#include "socket_test_client.hpp"
#include "syncing_fixture.hpp"

namespace palomir::service::testing {
namespace {

using testing::detail_text;

// Sends the call and reads the job it starts; the host, the photos and their sidecars come from
// the base. Versions 1 and 3 are the master and the copy of one photo and share its sidecar, while
// version 2 is another photo.
class SidecarConflicts : public SyncingHost {
  protected:
    // A good result only says that the job was started and carries its identifier; what became of
    // each version is read with `items_of`. The versions are sent in the order given.
    Result<v1::ResolveSidecarConflictsResponse> resolve(v1::SidecarResolution resolution,
                                                        const std::vector<std::string>& versions) {
        v1::ResolveSidecarConflictsRequest request;
        request.set_resolution(resolution);
        for (const std::string& version : versions) {
            request.mutable_selector()->mutable_versions()->add_version_ids(version);
        }
        return call<v1::ResolveSidecarConflictsResponse>("ResolveSidecarConflicts", request);
    }

    // The job's items as (item, outcome, reason, error code), once it ended
    // succeeded.
    std::vector<std::tuple<std::string, v1::ItemOutcome, std::string, v1::ErrorCode>> items_of(
        const Result<v1::ResolveSidecarConflictsResponse>& started) {
        EXPECT_TRUE(started.ok()) << describe_error(started.error());
        // Fatal assertions need a function returning void, so the failure is recorded above and an
        // empty list is returned; there is no job to look up.
        if (!started.ok()) return {};
        const auto [job, items] = finished_job(host_, started.value().job_id());
        // The job as a whole succeeds even when an item is skipped or fails, so this holds for
        // every caller here.
        EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
        EXPECT_EQ(job.type(), "resolve_sidecar_conflicts");
        std::vector<std::tuple<std::string, v1::ItemOutcome, std::string, v1::ErrorCode>> list;
        for (const v1::ItemResult& item : items) {
            // An item without an error gives the default message, whose code is
            // `ERROR_CODE_UNSPECIFIED`.
            list.emplace_back(item.item(), item.outcome(), item.reason(), item.error().code());
        }
        return list;
    }

    // With `text_of` this lets a test change a sidecar as a message instead of as text. A text
    // that does not parse fails the test, but the function still returns.
    static v1::Sidecar message_of(const std::string& text) {
        v1::Sidecar sidecar;
        const Status parsed = wire::json_file_to_message(text, sidecar, "sidecar");
        EXPECT_TRUE(parsed.ok()) << describe_error(parsed.error());
        return sidecar;
    }

    static std::string text_of(const v1::Sidecar& sidecar) {
        Result<std::string> text = wire::message_to_json(sidecar, wire::api_print_options(true));
        EXPECT_TRUE(text.ok());
        return text.ok() ? text.value() : std::string();
    }
};

// The catalog is closed first, so the two errors show the order of the checks: a wrong resolution
// is an invalid argument, and only a valid one gets as far as the missing catalog.
TEST_F(SidecarConflicts, AResolutionOfNeitherSideIsRefusedEvenWithoutACatalog) {
    ASSERT_TRUE(call<v1::CloseCatalogResponse>("CloseCatalog", v1::CloseCatalogRequest()).ok());
    for (const int resolution : {0, 7}) {
        const Result<v1::ResolveSidecarConflictsResponse> refused =
            resolve(static_cast<v1::SidecarResolution>(resolution), {"1"});
        ASSERT_FALSE(refused.ok()) << resolution;
        EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(refused.error().message(), "an argument is not valid");
        EXPECT_EQ(detail_text(refused.error(), "argument"), "resolution");
        EXPECT_EQ(detail_text(refused.error(), "reason"),
                  "a conflict is settled by the sidecar or by the catalog");
    }
    const Result<v1::ResolveSidecarConflictsResponse> no_catalog =
        resolve(v1::SIDECAR_RESOLUTION_KEEP_CATALOG, {"1"});
    ASSERT_FALSE(no_catalog.ok());
    EXPECT_EQ(no_catalog.error().code(), ErrorCode::not_found);
}

TEST_F(SidecarConflicts, KeepingTheCatalogRewritesTheSidecar) {
    with_sidecars();
    // Read before the conflict is made, as the text that the catalog's side must bring back.
    const std::string ours = read(sidecar_a_);
    conflict_on_a("{\"changed\": \"by another program\"}");

    // The items come back in the order of the request, 1, 3, 2, not sorted. Settling version 1
    // settles the whole photo, so its copy, version 3, no longer has a conflict when its turn
    // comes.
    const auto items = items_of(resolve(v1::SIDECAR_RESOLUTION_KEEP_CATALOG, {"1", "3", "2"}));
    using Item = std::tuple<std::string, v1::ItemOutcome, std::string, v1::ErrorCode>;
    EXPECT_EQ(items, (std::vector<Item>{
                         {"1", v1::ITEM_OUTCOME_SUCCEEDED, "", v1::ERROR_CODE_UNSPECIFIED},
                         {"3", v1::ITEM_OUTCOME_SKIPPED, "no_conflict", v1::ERROR_CODE_UNSPECIFIED},
                         {"2", v1::ITEM_OUTCOME_SKIPPED, "no_conflict", v1::ERROR_CODE_UNSPECIFIED},
                     }));
    EXPECT_EQ(read(sidecar_a_), ours);
    EXPECT_FALSE(in_conflict("1"));
    const std::vector<v1::VersionsChanged> changed = wait_for_payloads(
        events_, &v1::Event::has_versions_changed, &v1::Event::versions_changed, 1);
    ASSERT_EQ(changed.size(), 1U);
    EXPECT_TRUE(changed[0].added().empty());
    // Version 3 is announced although its item was skipped: the conflict belonged to the photo, so
    // its end changes both versions.
    EXPECT_EQ(std::vector<std::string>(changed[0].changed().begin(), changed[0].changed().end()),
              (std::vector<std::string>{"1", "3"}));
}

TEST_F(SidecarConflicts, TakingTheSidecarAnnouncesItsCommitsBeforeTheNewVersion) {
    with_sidecars();
    // The other program gives the master the copy's settings and adds a copy.
    set_exposure("3", 1.5);
    // The writer works in the background, so the test waits until the copy's exposure is in the
    // file. Going on earlier could parse the old text, or let a late write of the host land on the
    // conflict made below.
    const std::string edited = wait_for_file(
        sidecar_a_, [](const std::string& text) { return text.find("1.5") != std::string::npos; });
    v1::Sidecar sidecar = message_of(edited);
    // The master is at index 0 and the copy at index 1; the lines below rely on both being there.
    ASSERT_EQ(sidecar.versions_size(), 2);
    *sidecar.mutable_versions(0)->mutable_document() = sidecar.versions(1).document();
    v1::SidecarVersion added = sidecar.versions(1);
    added.set_name("From elsewhere");
    *sidecar.add_versions() = added;
    conflict_on_a(text_of(sidecar));

    // Version 1 takes the sidecar for the whole photo, which leaves nothing to settle for version
    // 3.
    const auto items = items_of(resolve(v1::SIDECAR_RESOLUTION_TAKE_SIDECAR, {"1", "2", "3"}));
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(std::get<1>(items[0]), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_EQ(std::get<2>(items[1]), "no_conflict");
    EXPECT_EQ(std::get<2>(items[2]), "no_conflict");
    EXPECT_FALSE(in_conflict("1"));

    // Waits for the first announcement of versions. The log holds the events in order, so the
    // commits that should precede it are in the returned list as well.
    const EventLog::Events events = events_.wait_until([](const EventLog::Events& so_far) {
        for (const v1::Event& event : so_far) {
            if (event.has_versions_changed()) return true;
        }
        return false;
    });
    std::vector<std::string> committed;
    bool versions_seen = false;
    for (const v1::Event& event : events) {
        if (event.has_document_committed()) {
            // A commit found after the flag was set breaks the order: a client would hear of the
            // changed versions before the documents behind them.
            EXPECT_FALSE(versions_seen) << "a commit came after the versions";
            EXPECT_EQ(event.document_committed().origin(), v1::CHANGE_ORIGIN_SIDECAR);
            EXPECT_EQ(event.document_committed().actor(), v1::ACTOR_USER);
            committed.push_back(event.document_committed().version_id());
        } else if (event.has_versions_changed() && !versions_seen) {
            // Only the first announcement is compared; the flag then serves the order check for
            // the rest of the events.
            versions_seen = true;
            const v1::VersionsChanged& changed = event.versions_changed();
            // The sidecar's extra entry becomes a new version with the next number after 1, 2 and
            // 3.
            EXPECT_EQ(std::vector<std::string>(changed.added().begin(), changed.added().end()),
                      (std::vector<std::string>{"4"}));
            EXPECT_EQ(std::vector<std::string>(changed.changed().begin(), changed.changed().end()),
                      (std::vector<std::string>{"1", "3"}));
        }
    }
    EXPECT_FALSE(committed.empty());
    // The master's document was replaced by the copy's, so its commit is the first one.
    EXPECT_EQ(committed.front(), "1");
}

TEST_F(SidecarConflicts, ANewerSidecarFailsItsItemAndStaysInConflict) {
    with_sidecars();
    // The version number alone makes the sidecar unsupported; the list of versions is empty and
    // never gets to matter.
    conflict_on_a(R"({"sidecarVersion": 2, "versions": []})");
    const auto items = items_of(resolve(v1::SIDECAR_RESOLUTION_TAKE_SIDECAR, {"1"}));
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(std::get<1>(items[0]), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(std::get<3>(items[0]), v1::ERROR_CODE_DOCUMENT_VERSION_UNSUPPORTED);
    // The failed item leaves the conflict in place, so it can still be settled from the catalog's
    // side.
    EXPECT_TRUE(in_conflict("1"));
}

TEST_F(SidecarConflicts, TheSocketTakesTheMethod) {
    socket_test::LineClient client(socket_test::catalog_socket(sockets_, catalog_id_));
    ASSERT_TRUE(client.connected());
    // Sends one request as one line and reads one line back. The doubled braces are fmt's escape
    // for a single brace, and `params` is inserted as it is, so it has to be valid JSON. No answer
    // becomes a text that none of the searches below can find.
    const auto ask = [&](int id, const std::string& params) {
        EXPECT_TRUE(client.write_line(fmt::format(
            R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.CatalogService/ResolveSidecarConflicts","params":{}}})",
            id, params)));
        return client.read_line().value_or("<no answer>");
    };
    // A missing resolution reads as 0, so it is refused by the same check as in the direct call.
    const std::string refused = ask(1, R"({"selector":{"versions":{"versionIds":["1"]}}})");
    EXPECT_NE(refused.find(R"("error":{"code":1,)"), std::string::npos) << refused;
    EXPECT_NE(refused.find("a conflict is settled by the sidecar or by the catalog"),
              std::string::npos)
        << refused;
    const std::string started = ask(
        2,
        R"({"selector":{"versions":{"versionIds":["2"]}},"resolution":"SIDECAR_RESOLUTION_KEEP_CATALOG"})");
    // Version 2 has no conflict, yet the call succeeds with a job: skipping is told by the job's
    // items, not by the answer to the call.
    EXPECT_NE(started.find(R"("result":{"jobId":")"), std::string::npos) << started;
}

}  // namespace
}  // namespace palomir::service::testing
