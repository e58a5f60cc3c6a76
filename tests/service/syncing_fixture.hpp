/*
 * Builds a package with two imported JPEGs and a virtual copy, and runs an in-process host that
 * tests drive through its named calls. SetUp fills the catalog directly, closes it, subscribes
 * events_ and only then opens the same package through the host. A test afterwards switches
 * syncing on, changes files on disk or documents in the catalog, and learns of the host's reaction
 * from events_ or by polling a file. The helpers share the paths, the event log and the host,
 * whose declaration order matters.
 */
#pragma once

// A host serving a real catalog whose root adds the files arriving below it:
// two JPEG photos, a.jpg with a virtual copy (versions 1 and 3) and b.jpg
// (version 2), both switches of syncing off at first, and a subscription to
// the versions, document, sidecar and job events.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "event_log.hpp"
#include "host_calls.hpp"
#include "import_pictures.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/catalog_settings.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "temp_dir.hpp"

namespace palomir::service::testing {

// GoogleTest makes a new object for each test, so every test has its own temporary folder, catalog
// and host, and the version ids start from 1 again.
class SyncingHost : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(pictures_);
        std::filesystem::create_directories(sockets_);
        // Replaces whatever mode the umask left with 0700, so only the owner can enter the socket
        // folder.
        std::filesystem::permissions(sockets_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        write_jpeg(pictures_ / "a.jpg", 40);
        write_jpeg(pictures_ / "b.jpg", 90);
        {
            // The enclosing block ends this handle's life before the host opens the same package
            // below.
            Result<catalog::Catalog> catalog = catalog::Catalog::open(package_, true);
            ASSERT_TRUE(catalog.ok());
            ASSERT_TRUE(
                catalog::add_root(*catalog, pictures_, catalog::RootAdditions::subfolders).ok());
            Result<catalog::ImportSummary> imported = catalog::import_folder(
                *catalog, pictures_, catalog::ImportOptions{}, CancellationToken(), {}, {});
            ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
            // The ids used by the helpers depend on this count: the two photos take versions 1 and
            // 2, so the copy made next becomes version 3.
            ASSERT_EQ(imported.value().imported, 2U);
            ASSERT_TRUE(catalog::create_virtual_copy(*catalog, catalog::VersionId(1),
                                                     document::Attribution{}, "Copy")
                            .ok());
            // Both switches are stored as off before the host sees the catalog, so a test starts
            // with no syncing until it calls set_syncing.
            ASSERT_TRUE(catalog::set_catalog_settings(
                            *catalog, catalog::CatalogSettings{.add_new_files = false,
                                                               .write_sidecars = false,
                                                               .history_steps = 500})
                            .ok());
        }
        // Subscribes before the catalog is opened, so that events published while it opens reach
        // the log too. The stream's end is of no interest here, hence the empty last callback.
        v1::SubscribeRequest subscribe;
        subscribe.add_types(v1::EVENT_TYPE_VERSIONS_CHANGED);
        subscribe.add_types(v1::EVENT_TYPE_DOCUMENT_COMMITTED);
        subscribe.add_types(v1::EVENT_TYPE_SIDECARS_NOT_WRITTEN);
        host_.call_stream("palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
                          events_.on_message(), [](CallId, const Result<std::string>&) {});
        v1::OpenCatalogRequest open;
        open.set_path(package_.string());
        const Result<v1::OpenCatalogResponse> opened =
            call<v1::OpenCatalogResponse>("OpenCatalog", open);
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
        catalog_id_ = opened.value().catalog().catalog_id();
        // The opening answer names a check job; it is waited for here so that its work does not
        // run into the test body.
        finished_job(host_, opened.value().check_job_id());
    }

    // Adds the CatalogService prefix to the bare method name. Calls to another service, as in
    // set_exposure, go through call_for with the full name.
    template <typename Response, typename Request>
    Result<Response> call(std::string_view method, const Request& request) {
        return call_for<Response>(host_, "palomir.v1.CatalogService/" + std::string(method),
                                  request.SerializeAsString());
    }

    // Sends both switches together, so a caller must pass the value of the one it does not mean to
    // change as well. It returns void because a failing ASSERT leaves the function without a
    // value; the test itself goes on after that.
    void set_syncing(bool add_new_files, bool write_sidecars) {
        v1::SetCatalogSettingsRequest request;
        request.mutable_settings()->set_add_new_files(add_new_files);
        request.mutable_settings()->set_write_sidecars(write_sidecars);
        const Result<v1::SetCatalogSettingsResponse> set =
            call<v1::SetCatalogSettingsResponse>("SetCatalogSettings", request);
        ASSERT_TRUE(set.ok()) << describe_error(set.error());
        // An empty id means the change started no job, and then there is nothing to wait for.
        if (!set.value().job_id().empty()) finished_job(host_, set.value().job_id());
    }

    // A missing file gives an empty string, just like an empty one, which lets wait_for_file poll
    // a path before the file exists.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void write(const std::filesystem::path& path, std::string_view text) {
        // The temporary stream is destroyed at the end of the statement, so the text is flushed
        // and the file closed before the caller goes on.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // Waits a while for the file to hold something for which `done` holds;
    // what it holds then.
    template <typename Done>
    static std::string wait_for_file(const std::filesystem::path& path, Done done) {
        // Reads once before the first sleep, then about every 20 ms for up to 30 seconds. On a
        // time-out the last text is returned although `done` does not hold for it, so callers must
        // check the result themselves.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string text = read(path);
        while (!done(text) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            text = read(path);
        }
        return text;
    }

    // Turns sidecars on and waits until both photos' sidecars are written.
    void with_sidecars() {
        set_syncing(false, true);
        for (const std::filesystem::path& sidecar : {sidecar_a_, sidecar_b_}) {
            EXPECT_FALSE(
                wait_for_file(sidecar, [](const std::string& text) { return !text.empty(); })
                    .empty())
                << sidecar;
        }
    }

    // Changes a.jpg's sidecar as another program would, and waits for the
    // conflict's announcement.
    void conflict_on_a(std::string_view text) {
        // Empties the log first, so that an earlier versions event is not taken for the one this
        // write causes.
        events_.take();
        write(sidecar_a_, text);
        const std::vector<v1::VersionsChanged> changed = wait_for_payloads(
            events_, &v1::Event::has_versions_changed, &v1::Event::versions_changed, 1);
        ASSERT_EQ(changed.size(), 1U);
        // One event names both versions of a.jpg, the photo's own 1 and its copy 3, because they
        // share the one sidecar; b.jpg's version 2 must not appear.
        EXPECT_EQ(
            std::vector<std::string>(changed[0].changed().begin(), changed[0].changed().end()),
            (std::vector<std::string>{"1", "3"}));
        events_.take();
    }

    // Sets the version's exposure through ApplyOperations.
    void set_exposure(const std::string& version, double stops) {
        // Fetches the document only for its revision, which goes back below as the expected one,
        // so callers need not keep track of revisions between edits.
        v1::GetDocumentRequest get;
        get.set_version_id(version);
        const Result<v1::GetDocumentResponse> document = call_for<v1::GetDocumentResponse>(
            host_, "palomir.v1.EditService/GetDocument", get.SerializeAsString());
        ASSERT_TRUE(document.ok());
        v1::ApplyOperationsRequest request;
        request.set_version_id(version);
        v1::Operation& operation = *request.add_operations();
        operation.mutable_set_parameter()->set_adjustment("exposure");
        operation.mutable_set_parameter()->set_parameter("exposure_ev");
        operation.mutable_set_parameter()->mutable_value()->set_number(stops);
        request.set_actor(v1::ACTOR_USER);
        request.set_expected_revision(document.value().revision());
        const Result<v1::ApplyOperationsResponse> applied = call_for<v1::ApplyOperationsResponse>(
            host_, "palomir.v1.EditService/ApplyOperations", request.SerializeAsString());
        ASSERT_TRUE(applied.ok()) << describe_error(applied.error());
    }

    // A failed call is recorded as a test failure and answers false, without touching the missing
    // value.
    bool in_conflict(const std::string& version) {
        v1::GetVersionRequest request;
        request.set_version_id(version);
        const Result<v1::GetVersionResponse> got =
            call<v1::GetVersionResponse>("GetVersion", request);
        EXPECT_TRUE(got.ok());
        return got.ok() && got.value().version().sidecar_conflict();
    }

    // Runs inside host_'s initializer, before SetUp, so it may use only members declared above
    // host_.
    HostOptions options() const {
        HostOptions options;
        options.socket_directory = sockets_;
        return options;
    }

    const palomir::testing::TempDir dir_;
    // Resolves symbolic links in the temporary path; the members below are built from it and must
    // stay after it.
    const std::filesystem::path top_ = std::filesystem::canonical(dir_.path());
    const std::filesystem::path package_ = top_ / "Photos.palomir";
    const std::filesystem::path pictures_ = top_ / "Pictures";
    const std::filesystem::path sockets_ = top_ / "sockets";
    // The suffix is added to the whole file name, extension included: a.jpg gives a.jpg.palomir.
    const std::filesystem::path sidecar_a_ = pictures_ / "a.jpg.palomir";
    const std::filesystem::path sidecar_b_ = pictures_ / "b.jpg.palomir";
    // Declared before host_, so it is destroyed after it and the host's callback has a live log
    // for as long as the host runs.
    EventLog events_;
    Host host_{HostMode::in_process, options()};
    std::string catalog_id_;
};

}  // namespace palomir::service::testing
