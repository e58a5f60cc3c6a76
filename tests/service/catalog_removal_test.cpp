// Removal, folders, virtual copies and renaming through host calls on a real
// catalog of JPEG files in a folder tree: removal jobs with their events,
// sessions and thumbnails, the deletion of files below a folder with links,
// siblings and the file system's root, the folder list and folder removal,
// copies and names, the read-only host and the catalog's socket.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "error_details.hpp"
#include "event_log.hpp"
#include "host_calls.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/thumbnails.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;

// Sends catalog calls to an in-process host as serialized messages and compares the answers with
// the events, the host's state and the files on disk. Before a test body runs, the fixture imports
// a small picture tree straight through the catalog library, closes that catalog, subscribes to
// version events and opens the same package through the host. Removals and batch copies answer
// with a job id, so the tests wait for the finished job before looking at its effects. Events
// arrive apart from the answers: a test either waits for a number of ids or passes a task through
// the host's queue before reading the log. The last test builds its own read-only host and needs
// none of these files.
constexpr std::string_view k_catalog = "palomir.v1.CatalogService/";

using testing::detail_text;

// Writes a 16 by 16 picture of one flat value, making the parent folders first. The function
// returns void because ASSERT_TRUE needs that; a failure leaves this helper but does not by itself
// stop the caller.
void write_jpeg(const fs::path& path, std::uint8_t value) {
    fs::create_directories(path.parent_path());
    io::OutputPicture picture;
    picture.width = 16;
    picture.height = 16;
    // Three samples for each pixel, 16 * 16 * 3 = 768 in all; the first factor is a std::size_t so
    // that the product is computed in the type assign takes.
    picture.samples.assign(std::size_t{16} * 16 * 3, value);
    ASSERT_TRUE(io::write_picture(path, picture, io::PictureFormat::jpeg, io::PictureColor::srgb,
                                  io::PictureMetadata{}, true, 0.9F)
                    .ok());
}

// The VersionsChanged events a subscriber received.
class VersionEvents : public testing::EventLog {
  public:
    // Every removed id announced so far, once `count` have come.
    std::vector<std::string> removed(std::size_t count) {
        // Flattens the removed ids of all reports in order and keeps repeats, so an id announced
        // twice shows up twice. It serves both as the waiting condition and to build the result.
        const auto removed_of = [](const Events& events) {
            std::vector<std::string> ids;
            for (const v1::VersionsChanged& report : testing::payloads(
                     events, &v1::Event::has_versions_changed, &v1::Event::versions_changed)) {
                ids.insert(ids.end(), report.removed().begin(), report.removed().end());
            }
            return ids;
        };
        // One report may carry several ids, so the wait counts ids and not reports: reports with
        // two, one and one ids satisfy a count of 4. The result can hold more than `count` ids.
        return removed_of(
            wait_until([&](const Events& events) { return removed_of(events).size() >= count; }));
    }
    // The reports so far, forgotten from here on.
    std::vector<v1::VersionsChanged> take_reports() {
        // Reads what has arrived and does not wait for more. A test that expects reports has to
        // let the host's queue run first.
        return testing::payloads(take(), &v1::Event::has_versions_changed,
                                 &v1::Event::versions_changed);
    }
};

// Gives each test a fresh temporary tree, package and host. Five pictures become five master
// versions; one of them, e.jpg, is afterwards reached through a symbolic link.
class CatalogRemoval : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(sockets_);
        // With `replace` the mode becomes exactly read, write and search for the owner, whatever
        // the process's umask left on the new folder.
        fs::permissions(sockets_, fs::perms::owner_all, fs::perm_options::replace);
        // Each picture gets its own grey value, so no two files hold the same image.
        write_jpeg(pictures_ / "a.jpg", 10);
        write_jpeg(pictures_ / "day" / "b.jpg", 20);
        // The name "day1" begins with "day" on purpose: a test of what lies below "day" would
        // catch a comparison of bare path prefixes.
        write_jpeg(pictures_ / "day1" / "c.jpg", 30);
        write_jpeg(pictures_ / "day1" / "inner" / "d.jpg", 40);
        write_jpeg(pictures_ / "moved" / "e.jpg", 50);
        // A folder without pictures adds no version, so the tree still yields five.
        fs::create_directories(pictures_ / "empty");
        {
            // Catalog and thumbnail cache live in this block alone and are destroyed at its end,
            // before the host opens the same package.
            Result<catalog::Catalog> catalog = catalog::Catalog::open(package_, true);
            ASSERT_TRUE(catalog.ok());
            catalog::ImportOptions whole_tree;
            // Four of the five pictures lie in subfolders; without this the import would not reach
            // them and the count at the end of the setup would fail.
            whole_tree.include_subfolders = true;
            Result<catalog::ImportSummary> imported = catalog::import_folder(
                *catalog, pictures_, whole_tree, CancellationToken(), {}, {});
            ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
            // A thumbnail of the photo of a.jpg.
            Result<catalog::ThumbnailCache> cache =
                catalog::ThumbnailCache::open(*catalog, thumbnails_, 1 << 20);
            ASSERT_TRUE(cache.ok()) << describe_error(cache.error());
            catalog::ThumbnailImage image;
            image.width = 4;
            image.height = 4;
            // 64 bytes are four for each of the 4 * 4 pixels. What the thumbnail shows does not
            // matter, as the tests look just for files in the cache folder.
            image.bytes.assign(64, std::byte{7});
            ASSERT_TRUE(cache.value().store(catalog::VersionId(1), image, image.bytes).ok());
        }
        // A link in the folder tree to a folder outside it.
        fs::rename(pictures_ / "moved", outside_);
        fs::create_directory_symlink(outside_, pictures_ / "moved");

        v1::SubscribeRequest subscribe;
        // The stream is limited to this one type and begins before the catalog is opened, so it is
        // in place for every change a test makes.
        subscribe.add_types(v1::EVENT_TYPE_VERSIONS_CHANGED);
        host_.call_stream("palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
                          events_.on_message(), [](CallId, const Result<std::string>&) {});
        v1::OpenCatalogRequest open;
        open.set_path(package_.string());
        const Result<v1::OpenCatalogResponse> opened =
            call<v1::OpenCatalogResponse>("OpenCatalog", open);
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
        catalog_id_ = opened.value().catalog().catalog_id();
        ids_ = ids_by_file();
        // The tests look ids up with operator[], which would quietly supply an empty id for a
        // missing name. Stopping here when a picture is missing keeps that from happening.
        ASSERT_EQ(ids_.size(), 5U);
    }

    // Puts the service prefix before the bare method name, so "OpenCatalog" is sent as
    // "palomir.v1.CatalogService/OpenCatalog". A refusal comes back as the error of the Result and
    // does not fail the test, which lets tests examine it.
    template <typename Response, typename Request>
    Result<Response> call(std::string_view method, const Request& request) {
        return testing::call_for<Response>(host_, std::string(k_catalog) + std::string(method),
                                           request.SerializeAsString());
    }

    // The versions by their primary file's name ("a.jpg"), masters only.
    std::map<std::string, std::string> ids_by_file() {
        v1::QueryVersionsRequest all;
        // 100 is far above the five versions, so one page holds them all and no further page has
        // to be asked for.
        all.set_limit(100);
        all.mutable_query()->set_sort(v1::SORT_ORDER_FILE_NAME);
        const Result<v1::QueryVersionsResponse> page =
            call<v1::QueryVersionsResponse>("QueryVersions", all);
        EXPECT_TRUE(page.ok());
        std::map<std::string, std::string> ids;
        if (!page.ok()) return ids;
        for (const v1::VersionSummary& version : page.value().versions()) {
            // emplace keeps the first id for a file name and ignores later ones. The setup calls
            // this before any copy exists, so each name has just one version then.
            ids.emplace(version.file_name(), version.version_id());
        }
        return ids;
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // call it returns 0, so the caller's comparison usually fails as well.
    std::size_t version_count() {
        const Result<v1::CountVersionsResponse> counted =
            call<v1::CountVersionsResponse>("CountVersions", v1::CountVersionsRequest());
        EXPECT_TRUE(counted.ok());
        return counted.ok() ? static_cast<std::size_t>(counted.value().count()) : 0;
    }

    // Returns the new copy's id, or an empty string after a recorded failure. The word is passed
    // on unchanged, even when empty.
    std::string copy_of(const std::string& version, std::string_view word = "") {
        v1::CreateVirtualCopyRequest request;
        request.set_version_id(version);
        request.set_actor(v1::ACTOR_USER);
        request.set_copy_word(std::string(word));
        const Result<v1::CreateVirtualCopyResponse> copy =
            call<v1::CreateVirtualCopyResponse>("CreateVirtualCopy", request);
        EXPECT_TRUE(copy.ok()) << describe_error(copy.error());
        return copy.ok() ? copy.value().version().version_id() : "";
    }

    // Starts the removal and waits for its job. An error means that the request was refused before
    // a job began; a successful Result says that the job ended, not that each item succeeded, so
    // callers check the counts or the item results. An empty `below` asks for no file to be
    // deleted.
    Result<std::pair<v1::Job, std::vector<v1::ItemResult>>> remove(
        const std::vector<std::string>& versions, const fs::path& below) {
        v1::RemoveFromCatalogRequest request;
        for (const std::string& id : versions) {
            request.mutable_selector()->mutable_versions()->add_version_ids(id);
        }
        request.set_delete_files_below(below.string());
        const Result<v1::RemoveFromCatalogResponse> started =
            call<v1::RemoveFromCatalogResponse>("RemoveFromCatalog", request);
        if (!started.ok()) return started.error();
        return testing::finished_job(host_, started.value().job_id());
    }

    // Valid only after the setup has opened the catalog, since the socket's place depends on the
    // catalog's id.
    fs::path socket_path() const { return socket_test::catalog_socket(sockets_, catalog_id_); }

    // Runs while host_ is being constructed, so it may read only members declared before host_.
    HostOptions options() const {
        HostOptions options;
        options.socket_directory = sockets_;
        options.thumbnail_cache = thumbnails_;
        return options;
    }

    const palomir::testing::TempDir dir_;
    // Resolves links in the temporary folder's own path. The tests compare folder paths from the
    // catalog with these as text, and a link higher up could make two spellings of one folder
    // differ. The members below build on this one, so the order of declaration matters.
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path package_ = top_ / "Photos.palomir";
    const fs::path pictures_ = top_ / "Pictures";
    const fs::path outside_ = top_ / "Outside";
    const fs::path sockets_ = top_ / "sockets";
    const fs::path thumbnails_ = top_ / "thumbnails";
    // Declared before host_ and therefore destroyed after it: the host's stream calls into this
    // log, which has to outlive the host.
    VersionEvents events_;
    Host host_{HostMode::in_process, options()};
    std::string catalog_id_;
    // Filled once in the setup and not refreshed. An id stays here after its version is removed,
    // and copies are not entered.
    std::map<std::string, std::string> ids_;
};

// Selects a master together with its own copy, in both orders. Whichever goes first, both items
// count as succeeded and each id is announced a single time.
TEST_F(CatalogRemoval, AMasterAndItsCopyGoInOneJobInEitherOrderEachAnnouncedOnce) {
    const std::string a = ids_["a.jpg"];
    const std::string b = ids_["b.jpg"];
    const std::string copy_of_a = copy_of(a);
    const std::string copy_of_b = copy_of(b);
    events_.take();
    // A session of the first photo's master and of the application.
    testing::on_host_queue(host_, [&] {
        // Messages carry a version id as decimal text, while the session takes the number, hence
        // the conversion.
        host_.state().sessions.add({catalog::VersionId(std::stoll(a)), nullptr, 0, nullptr});
        return 0;
    });
    // Makes sure the stored thumbnail is there; otherwise finding no files at the end would prove
    // nothing.
    ASSERT_FALSE(fs::is_empty(thumbnails_));

    // The master first: its copy goes with it, and the copy's item does nothing.
    const auto master_first = remove({a, copy_of_a}, "");
    ASSERT_TRUE(master_first.ok()) << describe_error(master_first.error());
    // Two successes although the first item already took the copy: an item whose version went
    // earlier in the same job is no failure.
    EXPECT_EQ(master_first.value().first.succeeded(), 2U);
    // The copy first: it goes alone, then the master takes the rest.
    const auto copy_first = remove({copy_of_b, b}, "");
    ASSERT_TRUE(copy_first.ok());
    EXPECT_EQ(copy_first.value().first.succeeded(), 2U);

    std::vector<std::string> removed = events_.removed(4);
    // Both lists are sorted because the order of the announcements is not under test. They stay
    // vectors, not sets, so a repeated id would make them differ.
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected = {a, copy_of_a, b, copy_of_b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    // Five masters and two copies make seven; four are removed, which leaves three.
    EXPECT_EQ(version_count(), 3U);
    // No file was named to delete from.
    EXPECT_TRUE(fs::exists(pictures_ / "a.jpg"));
    testing::on_host_queue(host_, [&] {
        // The session was added for the removed master, so removing a version must also end the
        // sessions that edit it.
        EXPECT_TRUE(host_.state().sessions.all_sessions().empty());
        return 0;
    });
    std::size_t thumbnail_files = 0;
    // Counts regular files alone, since the cache's folders may stay behind when they are empty.
    for (const auto& entry : fs::recursive_directory_iterator(thumbnails_)) {
        thumbnail_files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(thumbnail_files, 0U);
}

TEST_F(CatalogRemoval, FilesAreDeletedOnlyBelowTheFolderAndNeverThroughALink) {
    // Both versions are removed, but just one file lies below the folder. As text,
    // ".../day1/c.jpg" also begins with ".../day", so the check has to compare whole path
    // components.
    const auto below_day = remove({ids_["b.jpg"], ids_["c.jpg"]}, pictures_ / "day");
    ASSERT_TRUE(below_day.ok());
    // b.jpg lay below; c.jpg in the sibling "day1" did not, and stays.
    EXPECT_FALSE(fs::exists(pictures_ / "day" / "b.jpg"));
    EXPECT_TRUE(fs::exists(pictures_ / "day"));  // the named folder itself stays
    EXPECT_TRUE(fs::exists(pictures_ / "day1" / "c.jpg"));

    // Through the link, e.jpg lies outside the tree: it stays, even with "/".
    const auto everything = remove({ids_["d.jpg"], ids_["e.jpg"]}, pictures_);
    ASSERT_TRUE(everything.ok());
    EXPECT_FALSE(fs::exists(pictures_ / "day1" / "inner"));  // emptied, so removed
    // The clearing of emptied folders stops here: day1 still holds c.jpg, whose version is gone
    // but whose file was spared by the first removal.
    EXPECT_TRUE(fs::exists(pictures_ / "day1"));
    EXPECT_TRUE(fs::exists(outside_ / "e.jpg"));
    // Every absolute path lies below the root, so the limit excludes nothing. The job still
    // touches just the files of the versions it selects, here a.jpg.
    const auto root = remove({ids_["a.jpg"]}, "/");
    ASSERT_TRUE(root.ok());
    EXPECT_FALSE(fs::exists(pictures_ / "a.jpg"));
    EXPECT_TRUE(fs::exists(pictures_ / "day1" / "c.jpg"));
    EXPECT_TRUE(fs::exists(outside_ / "e.jpg"));
}

TEST_F(CatalogRemoval, AFileThatCannotBeDeletedFailsItsItemButTheVersionGoes) {
    // A folder stands where the photo's file was: it cannot be deleted as a file.
    fs::remove(pictures_ / "day" / "b.jpg");
    // The inner folder matters: std::filesystem::remove also deletes an empty folder, so b.jpg has
    // to be a folder with something in it for the deletion to fail.
    fs::create_directories(pictures_ / "day" / "b.jpg" / "inside");
    const auto removal = remove({ids_["b.jpg"]}, pictures_);
    // The call and its job go through; the failed deletion shows up in the item's outcome alone.
    ASSERT_TRUE(removal.ok());
    ASSERT_EQ(removal.value().second.size(), 1U);
    const v1::ItemResult& item = removal.value().second[0];
    EXPECT_EQ(item.outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(item.error().code(), v1::ERROR_CODE_FILE_WRITE_FAILED);
    // The version is announced as removed and leaves the count at 5 - 1 = 4, though its item
    // failed. A failed item here does not mean that the version is still in the catalog.
    EXPECT_EQ(events_.removed(1), std::vector<std::string>{ids_["b.jpg"]});
    EXPECT_EQ(version_count(), 4U);
}

TEST_F(CatalogRemoval, RemovalsAreCheckedInTheirOrder) {
    v1::RemoveFromCatalogRequest no_selector;
    // This request is wrong twice, with no selector and a relative folder. The error names the
    // selector, which shows that it is checked first; the next request has a selector and so
    // reaches the folder check.
    no_selector.set_delete_files_below("photos");
    const Result<v1::RemoveFromCatalogResponse> first =
        call<v1::RemoveFromCatalogResponse>("RemoveFromCatalog", no_selector);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(detail_text(first.error(), "argument"), "selector");
    const Result<std::pair<v1::Job, std::vector<v1::ItemResult>>> relative =
        remove({ids_["a.jpg"]}, "photos");
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(detail_text(relative.error(), "argument"), "delete_files_below");
    EXPECT_EQ(detail_text(relative.error(), "reason"), "a folder is named by an absolute path");
}

TEST_F(CatalogRemoval, FoldersAreListedAndRemovedWithTheirVersions) {
    // A folder deleted on disk whose photo the catalog still holds.
    fs::remove_all(pictures_ / "day");
    const Result<v1::ListFoldersResponse> listed =
        call<v1::ListFoldersResponse>("ListFolders", v1::ListFoldersRequest());
    ASSERT_TRUE(listed.ok());
    std::map<std::string, v1::Folder> folders;
    for (const v1::Folder& folder : listed.value().folders()) folders[folder.path()] = folder;
    // Asserted before the lookups, because operator[] on a missing path would insert an empty
    // Folder and the checks would then compare default values.
    ASSERT_TRUE(folders.contains(pictures_.string()));
    EXPECT_EQ(folders[pictures_.string()].parent_path(), "");
    // Directly in Pictures lies a.jpg alone. The five with subfolders add b, c, d and e: b.jpg
    // still counts although its folder was deleted on disk, as the numbers come from the catalog's
    // versions.
    EXPECT_EQ(folders[pictures_.string()].versions(), 1);
    EXPECT_EQ(folders[pictures_.string()].versions_with_subfolders(), 5);
    EXPECT_EQ(folders[pictures_.string()].additions(), v1::FOLDER_ADDITIONS_ON);
    const std::string inner = (pictures_ / "day1" / "inner").string();
    ASSERT_TRUE(folders.contains(inner));
    EXPECT_EQ(folders[inner].parent_path(), (pictures_ / "day1").string());
    EXPECT_TRUE(folders[inner].present());
    ASSERT_TRUE(folders.contains((pictures_ / "day").string()));
    // The folder is listed because the catalog still holds a version in it; `present` tells that
    // it is gone from the disk.
    EXPECT_FALSE(folders[(pictures_ / "day").string()].present());

    v1::RemoveFolderRequest unknown;
    unknown.set_folder((top_ / "Elsewhere").string());
    const Result<v1::RemoveFolderResponse> refused =
        call<v1::RemoveFolderResponse>("RemoveFolder", unknown);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "the catalog has no such folder");
    EXPECT_EQ(detail_text(refused.error(), "path"), unknown.folder());

    v1::RemoveFolderRequest day1;
    day1.set_folder((pictures_ / "day1").string());
    // Names the folder itself as the limit, so the files of its versions, also those in "inner",
    // are deleted along with them.
    day1.set_delete_files_below((pictures_ / "day1").string());
    const Result<v1::RemoveFolderResponse> started =
        call<v1::RemoveFolderResponse>("RemoveFolder", day1);
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    const auto [job, items] = testing::finished_job(host_, started.value().job_id());
    EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
    // c.jpg in day1 and d.jpg in its subfolder are the two items, so removing a folder covers the
    // folders below it. Five versions less two leave three.
    EXPECT_EQ(items.size(), 2U);
    EXPECT_FALSE(fs::exists(pictures_ / "day1" / "c.jpg"));
    EXPECT_EQ(version_count(), 3U);
    const Result<v1::ListFoldersResponse> after =
        call<v1::ListFoldersResponse>("ListFolders", v1::ListFoldersRequest());
    ASSERT_TRUE(after.ok());
    for (const v1::Folder& folder : after.value().folders()) {
        // Rules out day1 and whatever lay below it. The folder "day" may still be listed, since
        // its path does not contain "day1".
        EXPECT_EQ(folder.path().find((pictures_ / "day1").string()), std::string::npos);
    }

    // A folder whose versions are gone: a job of no items removes it.
    ASSERT_TRUE(remove({ids_["b.jpg"]}, "").ok());
    v1::RemoveFolderRequest day;
    day.set_folder((pictures_ / "day").string());
    const Result<v1::RemoveFolderResponse> emptied =
        call<v1::RemoveFolderResponse>("RemoveFolder", day);
    ASSERT_TRUE(emptied.ok()) << describe_error(emptied.error());
    const auto [empty_job, no_items] = testing::finished_job(host_, emptied.value().job_id());
    EXPECT_EQ(empty_job.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_EQ(empty_job.total(), 0U);
    // The same request again: it is refused as not found, which proves that the job without items
    // did remove the folder.
    const Result<v1::RemoveFolderResponse> gone =
        call<v1::RemoveFolderResponse>("RemoveFolder", day);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code(), ErrorCode::not_found);

    v1::RemoveFolderRequest relative;
    relative.set_folder("Pictures");
    const Result<v1::RemoveFolderResponse> not_absolute =
        call<v1::RemoveFolderResponse>("RemoveFolder", relative);
    ASSERT_FALSE(not_absolute.ok());
    EXPECT_EQ(detail_text(not_absolute.error(), "argument"), "folder");
}

TEST_F(CatalogRemoval, FolderAdditionsSwitchAndStartAnAdditionOnlyWhenTheCatalogAdds) {
    const auto switch_folder = [&](const fs::path& folder, bool on) {
        v1::SetFolderAdditionsRequest request;
        request.set_folder(folder.string());
        request.set_on(on);
        return call<v1::SetFolderAdditionsResponse>("SetFolderAdditions", request);
    };
    // Switching off starts no work, so the answer is a success with an empty job id.
    const Result<v1::SetFolderAdditionsResponse> off = switch_folder(pictures_ / "day1", false);
    ASSERT_TRUE(off.ok()) << describe_error(off.error());
    EXPECT_EQ(off.value().job_id(), "");
    // The subfolder cannot be switched on by itself while day1 is off. The listing that follows
    // tells the two states apart: day1 is off itself, "inner" is off because of a folder above it.
    const Result<v1::SetFolderAdditionsResponse> below =
        switch_folder(pictures_ / "day1" / "inner", true);
    ASSERT_FALSE(below.ok());
    EXPECT_EQ(detail_text(below.error(), "argument"), "folder");
    EXPECT_EQ(detail_text(below.error(), "reason"), "switch the folder above it on");
    const Result<v1::ListFoldersResponse> listed =
        call<v1::ListFoldersResponse>("ListFolders", v1::ListFoldersRequest());
    ASSERT_TRUE(listed.ok());
    for (const v1::Folder& folder : listed.value().folders()) {
        if (folder.path() == (pictures_ / "day1").string()) {
            EXPECT_EQ(folder.additions(), v1::FOLDER_ADDITIONS_OFF);
        }
        if (folder.path() == (pictures_ / "day1" / "inner").string()) {
            EXPECT_EQ(folder.additions(), v1::FOLDER_ADDITIONS_OFF_ABOVE);
        }
    }

    // Switched on while the catalog adds new files: an addition starts.
    const Result<v1::SetFolderAdditionsResponse> on = switch_folder(pictures_ / "day1", true);
    ASSERT_TRUE(on.ok());
    ASSERT_NE(on.value().job_id(), "");
    // Waits for the addition to end, so that it does not run into the change of settings and the
    // switches that follow.
    testing::finished_job(host_, on.value().job_id());
    // Not while it does not.
    v1::SetCatalogSettingsRequest settings;
    settings.mutable_settings()->set_add_new_files(false);
    ASSERT_TRUE(call<v1::SetCatalogSettingsResponse>("SetCatalogSettings", settings).ok());
    // Switched off once more first, so that the next call is a real change from off to on and the
    // setting alone explains the missing job.
    ASSERT_TRUE(switch_folder(pictures_ / "day1", false).ok());
    const Result<v1::SetFolderAdditionsResponse> quiet = switch_folder(pictures_ / "day1", true);
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(quiet.value().job_id(), "");

    // The two folders fail for different reasons. An absolute path the catalog does not know comes
    // back in the detail "path"; a relative one is a bad argument, and the detail names the field
    // "folder".
    for (const fs::path& folder : {top_ / "Elsewhere", fs::path("Pictures")}) {
        const Result<v1::SetFolderAdditionsResponse> refused = switch_folder(folder, true);
        ASSERT_FALSE(refused.ok()) << folder;
        EXPECT_EQ(folder.is_absolute() ? detail_text(refused.error(), "path")
                                       : detail_text(refused.error(), "argument"),
                  folder.is_absolute() ? folder.string() : "folder");
    }
}

TEST_F(CatalogRemoval, CopiesAreNamedWithTheirWordAndRenamed) {
    const std::string a = ids_["a.jpg"];
    struct Case {
        std::string name;
        std::string word;
        bool accepted;
    };
    // The two long words sit on either side of the limit: 64 one-byte letters pass, 65 do not. The
    // accented word is UTF-8 written as hex escapes; an escape takes in every hex digit that
    // follows, and here the letter "t" ends it. Putting a digit or a letter from a to f there
    // would change the byte.
    const Case cases[] = {
        {"empty", "", true},
        {"64 bytes", std::string(64, 'w'), true},
        {"65 bytes", std::string(65, 'w'), false},
        {"tab", "Co\tpy", false},
        {"accented", "Kopie \xc3\xa9t\xc3\xa9", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        v1::CreateVirtualCopyRequest request;
        request.set_version_id(a);
        request.set_actor(v1::ACTOR_USER);
        request.set_copy_word(test.word);
        const Result<v1::CreateVirtualCopyResponse> copy =
            call<v1::CreateVirtualCopyResponse>("CreateVirtualCopy", request);
        ASSERT_EQ(copy.ok(), test.accepted);
        if (!copy.ok()) {
            EXPECT_EQ(detail_text(copy.error(), "argument"), "copy_word");
            continue;
        }
        // An empty word falls back to "Copy". The name is searched and not compared whole, because
        // it may hold more than the word.
        const std::string expected_word = test.word.empty() ? "Copy" : test.word;
        EXPECT_NE(copy.value().version().name().find(expected_word), std::string::npos)
            << copy.value().version().name();
    }

    v1::CreateVirtualCopiesRequest batch;
    for (const char* file : {"b.jpg", "c.jpg", "d.jpg"}) {
        batch.mutable_selector()->mutable_versions()->add_version_ids(ids_[file]);
    }
    batch.set_actor(v1::ACTOR_USER);
    // Drops the reports of the single copies made above, so that the log then holds just those of
    // the batch.
    events_.take();
    const Result<v1::CreateVirtualCopiesResponse> started =
        call<v1::CreateVirtualCopiesResponse>("CreateVirtualCopies", batch);
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    const auto [job, items] = testing::finished_job(host_, started.value().job_id());
    ASSERT_EQ(items.size(), 3U);
    std::set<std::string> outputs;
    for (const v1::ItemResult& item : items) outputs.insert(item.output());
    // An empty task on the host's queue: once it has run, the reports queued before it have been
    // delivered. take_reports does not wait, so without this step it could read too early.
    testing::on_host_queue(host_, [] { return 0; });
    std::set<std::string> added;
    for (const v1::VersionsChanged& report : events_.take_reports()) {
        // Each copy is reported by itself, not gathered into one report for the batch.
        EXPECT_EQ(report.added_size(), 1);
        added.insert(report.added().begin(), report.added().end());
    }
    // The output of an item is the id of the copy it made. Comparing sets leaves the order open,
    // and the size of 3 below rules out two items naming the same copy.
    EXPECT_EQ(added, outputs);
    EXPECT_EQ(outputs.size(), 3U);

    v1::RenameVersionRequest master;
    // A master's name cannot be set; the error names the version, not the new name, as the bad
    // argument.
    master.set_version_id(a);
    master.set_name("Other");
    const Result<v1::RenameVersionResponse> refused =
        call<v1::RenameVersionResponse>("RenameVersion", master);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(detail_text(refused.error(), "argument"), "version");
    v1::RenameVersionRequest rename;
    // Any copy from the batch would do; the set's first is taken and used again for the check of
    // the event.
    rename.set_version_id(*outputs.begin());
    rename.set_name("Warm");
    const Result<v1::RenameVersionResponse> renamed =
        call<v1::RenameVersionResponse>("RenameVersion", rename);
    ASSERT_TRUE(renamed.ok()) << describe_error(renamed.error());
    EXPECT_EQ(renamed.value().version().name(), "Warm");
    testing::on_host_queue(host_, [] { return 0; });
    const std::vector<v1::VersionsChanged> changed = events_.take_reports();
    // Exactly one report for one renaming. The assertion also protects the access to the first
    // element below.
    ASSERT_EQ(changed.size(), 1U);
    EXPECT_EQ(changed[0].changed(0), *outputs.begin());
    // The request keeps its valid name "Warm", so the identifier is the one thing wrong with it.
    rename.set_version_id("x1");
    const Result<v1::RenameVersionResponse> bad_id =
        call<v1::RenameVersionResponse>("RenameVersion", rename);
    ASSERT_FALSE(bad_id.ok());
    EXPECT_EQ(detail_text(bad_id.error(), "reason"), "it is no identifier of a version");
}

TEST_F(CatalogRemoval, TheMethodsAnswerOverTheSocket) {
    socket_test::LineClient client(socket_path());
    ASSERT_TRUE(client.connected());
    // Each first string is the tail of a request: it ends the method name, closes its quote and
    // adds the params. Entries passed through fmt::format double their literal braces, while the
    // first entry is plain text and does not. The second string is a piece of the expected answer,
    // which for some calls is an error message.
    const std::pair<std::string, std::string> calls[] = {
        {R"(ListFolders","params":{})", R"("folders":[)"},
        {fmt::format(R"(CreateVirtualCopy","params":{{"versionId":"{}","actor":"ACTOR_USER"}})",
                     ids_["a.jpg"]),
         R"("name":")"},
        {fmt::format(R"(CreateVirtualCopies","params":{{"selector":{{"versions":{{"versionIds":)"
                     R"(["{}"]}}}},"actor":"ACTOR_USER"}})",
                     ids_["b.jpg"]),
         R"("jobId":")"},
        {fmt::format(R"(RenameVersion","params":{{"versionId":"{}","name":"X"}})", ids_["a.jpg"]),
         "a master is named after its file"},
        {fmt::format(R"(RemoveFromCatalog","params":{{"selector":{{"versions":{{"versionIds":)"
                     R"(["{}"]}}}}}})",
                     ids_["c.jpg"]),
         R"("jobId":")"},
        {fmt::format(R"(RemoveFolder","params":{{"folder":"{}"}})", (top_ / "None").string()),
         "the catalog has no such folder"},
        {fmt::format(R"(SetFolderAdditions","params":{{"folder":"{}","on":false}})",
                     (pictures_ / "day").string()),
         R"("jobId":"")"},
    };
    int next = 1;
    for (const auto& [call_text, expected] : calls) {
        // The tail is inserted as it stands, so its braces are not read as format fields. The
        // first line becomes
        // {"jsonrpc":"2.0","id":1,"method":"palomir.v1.CatalogService/ListFolders","params":{}},
        // where the last brace comes from this template.
        ASSERT_TRUE(client.write_line(
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.CatalogService/{}}})",
                        next++, call_text)));
        // Event notifications in JSON-RPC have no id, so lines without one are passed over. One
        // request is out at a time, which is why the id's number need not be compared.
        const std::optional<std::string> answer = client.read_line_where(
            [](const std::string& line) { return line.find("\"id\":") != std::string::npos; });
        ASSERT_TRUE(answer.has_value()) << call_text;
        EXPECT_NE(answer->find(expected), std::string::npos) << call_text << "\n" << *answer;
    }
}

// Needs no fixture: the refusal comes before the host looks at a catalog or at the message.
TEST(CatalogRemovalReadOnly, WritesAreRefusedBeforeDecoding) {
    HostOptions options;
    options.read_only = true;
    Host host(HostMode::in_process, options);
    for (const std::string method : {"RemoveFromCatalog", "RemoveFolder", "SetFolderAdditions",
                                     "CreateVirtualCopy", "CreateVirtualCopies", "RenameVersion"}) {
        // The byte 0xff and the text after it are no valid request. If the host decoded first, the
        // error would be about the message and not about the read-only host.
        const Result<std::string> answer =
            testing::call_and_wait(host, std::string(k_catalog) + method, "\xff not a message");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code(), ErrorCode::read_only_host) << method;
    }
    // Reading is not refused for being read-only: the call gets further and fails because this
    // host never opened a catalog.
    const Result<std::string> listed =
        testing::call_and_wait(host, std::string(k_catalog) + "ListFolders", "");
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().message(), "the host has no catalog open");
}

}  // namespace
}  // namespace palomir::service
