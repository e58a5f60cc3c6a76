// Browsing and marking a real catalog through host calls: pictures the test
// writes (JPEG with EXIF, PNG, TIFF) are imported by the catalog store, then
// paged, counted, located, described, tagged, rated and flagged.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>

#include "error_details.hpp"
#include "event_log.hpp"
#include "host_calls.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;

// Service prefix with its slash; a bare method name such as "SetRating" is appended to form the
// full name a host call needs.
constexpr std::string_view k_catalog = "palomir.v1.CatalogService/";

// One picture to write, with the metadata the tests later look for. The table in SetUp fills it by
// position, so reordering the fields means reordering each row. Empty strings and nullopt stand
// for metadata the picture lacks, and several tests count on those gaps.
struct Shot {
    std::string name;
    io::PictureFormat format;
    std::string make;
    std::string model;
    std::string lens;
    std::int64_t capture_time;  // seconds since 1970
    std::optional<double> focal_length;
    std::optional<io::CaptureLocation> location;
};

// Writes a uniform 24 by 16 picture whose only interest is its metadata. The ASSERT at the end
// needs a void function and leaves only this one, so SetUp carries on with the next shot; its
// later check for exactly five versions still stops the test.
void write_shot(const fs::path& folder, const Shot& shot) {
    io::OutputPicture picture;
    picture.width = 24;
    picture.height = 16;
    picture.bits = shot.format == io::PictureFormat::tiff ? 16 : 8;
    // The size counts bytes, not samples: 24 * 16 * 3 is 1152 for an 8-bit picture and 2304 for
    // the 16-bit TIFF. Filling with one repeated byte gives the same 16-bit sample in either byte
    // order.
    picture.samples.assign(std::size_t{24} * 16 * 3 * (picture.bits / 8), 120);
    io::PictureMetadata metadata;
    metadata.camera = {shot.make, shot.model, "", ""};
    metadata.capture.capture_time = shot.capture_time;
    // The clock gets the same number as the capture time, so each shot has both values and they
    // agree. CountsLocatesAndPlacesVersions expects a clock that is not empty.
    metadata.capture.capture_clock = shot.capture_time;
    metadata.capture.lens = shot.lens;
    metadata.capture.focal_length = shot.focal_length;
    metadata.capture.location = shot.location;
    metadata.iso = 200;
    const Status written = io::write_picture(folder / shot.name, picture, shot.format,
                                             io::PictureColor::srgb, metadata, true, 0.9F);
    ASSERT_TRUE(written.ok()) << describe_error(written.error());
}

// What the host published as VersionsChanged events.
class VersionEvents : public testing::EventLog {
  public:
    // The count is a running total since SetUp subscribed, not a number of new reports. Callers
    // therefore add what they expect to an earlier events_.now().size().
    std::vector<v1::VersionsChanged> wait_for(std::size_t count) {
        return testing::wait_for_payloads(*this, &v1::Event::has_versions_changed,
                                          &v1::Event::versions_changed, count);
    }
};

// GoogleTest builds a new fixture for each TEST_F, so every test has its own folder, catalog and
// host. Ratings, flags and tags set by one test cannot reach another, and the tests can run in any
// order.
class CatalogBrowsing : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {}

    // The order matters: pictures are written, imported into the package, and only then does the
    // host subscribe and open that package. A fatal failure here makes GoogleTest skip the test
    // body, so tests may index ids_ from 0 to 4 without checking.
    void SetUp() override {
        fs::create_directories(pictures_);
        // Capture times one day apart, in the order of the names.
        const std::int64_t day = 86'400;
        // The expected numbers in the tests come from this table. Three shots are by the Canon and
        // one by the Nikon, and d.png names no camera, so four versions have equipment. Two shots
        // name the lens, and only a.jpg has a location. Adding or changing a row shifts these
        // counts.
        const Shot shots[] = {
            {"a.jpg", io::PictureFormat::jpeg, "Canon", "EOS R5", "RF24-105mm", 1'600'000'000, 24.0,
             io::CaptureLocation{48.85, 2.35}},
            {"b.jpg", io::PictureFormat::jpeg, "Canon", "EOS R5", "RF24-105mm", 1'600'000'000 + day,
             50.0, std::nullopt},
            {"c.jpg", io::PictureFormat::jpeg, "Nikon", "Z 6", "", 1'600'000'000 + 2 * day,
             std::nullopt, std::nullopt},
            {"d.png", io::PictureFormat::png, "", "", "", 1'600'000'000 + 3 * day, std::nullopt,
             std::nullopt},
            {"e.tif", io::PictureFormat::tiff, "Canon", "EOS R5", "", 1'600'000'000 + 4 * day,
             std::nullopt, std::nullopt},
        };
        for (const Shot& shot : shots) write_shot(pictures_, shot);
        {
            // The surrounding block ends this Catalog's life before OpenCatalog makes the host
            // open the same package.
            Result<catalog::Catalog> catalog = catalog::Catalog::open(package_, true);
            ASSERT_TRUE(catalog.ok());
            Result<catalog::ImportSummary> imported = catalog::import_folder(
                *catalog, pictures_, catalog::ImportOptions{}, CancellationToken(), {}, {});
            ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
        }
        // Subscribing to one event type lets events_.now().size() be compared with counts of
        // VersionsChanged reports. It is done before the catalog opens, so changes a test makes
        // later fall within the subscription.
        v1::SubscribeRequest subscribe;
        subscribe.add_types(v1::EVENT_TYPE_VERSIONS_CHANGED);
        host_.call_stream("palomir.v1.EventService/Subscribe", subscribe.SerializeAsString(),
                          events_.on_message(), [](CallId, const Result<std::string>&) {});
        v1::OpenCatalogRequest open;
        open.set_path(package_.string());
        const Result<v1::OpenCatalogResponse> opened =
            call<v1::OpenCatalogResponse>("OpenCatalog", open);
        ASSERT_TRUE(opened.ok());
        catalog_id_ = opened.value().catalog().catalog_id();
        // The versions in capture order.
        v1::QueryVersionsRequest all;
        // A limit must be given, as a request without one is refused. 100 is well above the five
        // versions, so a single page holds them all and no cursor has to be followed.
        all.set_limit(100);
        const Result<v1::QueryVersionsResponse> page =
            call<v1::QueryVersionsResponse>("QueryVersions", all);
        ASSERT_TRUE(page.ok()) << describe_error(page.error());
        // No sort order is set, so this is the default one. Afterwards ids_[0] is a.jpg and
        // ids_[4] is e.tif, which is how the tests pick a version with known metadata.
        for (const v1::VersionSummary& version : page.value().versions()) {
            ids_.push_back(version.version_id());
        }
        ASSERT_EQ(ids_.size(), 5U);
    }

    // Response comes first because callers must name it, while Request is deduced from the
    // argument: call<v1::SetRatingResponse>("SetRating", three).
    template <typename Response, typename Request>
    Result<Response> call(std::string_view method, const Request& request) {
        return call_bytes<Response>(method, request.SerializeAsString());
    }
    template <typename Response>
    Result<Response> call_bytes(std::string_view method, const std::string& bytes) {
        return testing::call_for<Response>(host_, std::string(k_catalog) + std::string(method),
                                           bytes);
    }

    // Keeps the ids as given, duplicates included, which the counting test uses to send one
    // version twice. Taking mutable_versions() sets that field even for an empty list, so the
    // selector then names no versions rather than being left unset.
    static v1::AssetSelector selecting(const std::vector<std::string>& ids) {
        v1::AssetSelector selector;
        v1::VersionList& list = *selector.mutable_versions();
        for (const std::string& id : ids) list.add_version_ids(id);
        return selector;
    }

    std::vector<std::string> page_ids(const v1::QueryVersionsResponse& page) {
        std::vector<std::string> ids;
        for (const v1::VersionSummary& version : page.versions())
            ids.push_back(version.version_id());
        return ids;
    }

    // Members are built in the order declared here and destroyed in reverse. The paths below
    // derive from dir_, and host_ reads sockets_. The host delivers to events_ through the
    // callback given in SetUp, so events_ must come before host_ in order to outlive it. Keep this
    // order when adding members.
    const palomir::testing::TempDir dir_;
    // Resolves symbolic links, which temporary folders are often reached through. Tests compare
    // and query by path text, for instance pictures_.string() as a folder filter, so the fixture
    // works with the resolved spelling throughout. The folder has to exist already, as canonical
    // fails otherwise.
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path package_ = top_ / "Photos.palomir";
    const fs::path pictures_ = top_ / "Pictures";
    // Creates the folder while the member is being initialised, so it exists before host_ is
    // constructed. Replacing the permissions leaves access to the owner alone, whatever the
    // process umask would have given.
    const fs::path sockets_ = [this] {
        fs::create_directories(top_ / "sockets");
        fs::permissions(top_ / "sockets", fs::perms::owner_all, fs::perm_options::replace);
        return top_ / "sockets";
    }();
    VersionEvents events_;
    Host host_{HostMode::in_process, [this] {
                   HostOptions options;
                   options.socket_directory = sockets_;
                   return options;
               }()};
    std::vector<std::string> ids_;
    std::string catalog_id_;
};

using testing::detail_text;

TEST_F(CatalogBrowsing, PagesFollowTheirCursorsWithoutGapsOrRepeats) {
    std::vector<std::string> seen;
    v1::QueryVersionsRequest request;
    request.set_limit(2);
    // Five versions at two a page take three calls, of 2, 2 and 1. The bound of 10 ends the test
    // with a failed comparison instead of looping forever if the cursors never run out.
    for (int page = 0; page < 10; ++page) {
        const v1::QueryVersionsResponse answer =
            call<v1::QueryVersionsResponse>("QueryVersions", request).value();
        for (const std::string& id : page_ids(answer)) seen.push_back(id);
        if (answer.next_cursor().empty()) break;
        request.set_cursor(answer.next_cursor());
    }
    // Comparing with the single full page checks order, gaps and repeats together.
    EXPECT_EQ(seen, ids_);

    // A cursor of the capture order fed to the file-name order.
    v1::QueryVersionsRequest first;
    first.set_limit(2);
    const std::string cursor =
        call<v1::QueryVersionsResponse>("QueryVersions", first).value().next_cursor();
    v1::QueryVersionsRequest other;
    other.set_limit(2);
    other.set_cursor(cursor);
    // The sort is the only thing that differs from the request that produced the cursor, so the
    // refusal can come only from the change of order.
    other.mutable_query()->set_sort(v1::SORT_ORDER_FILE_NAME);
    const Result<v1::QueryVersionsResponse> refused =
        call<v1::QueryVersionsResponse>("QueryVersions", other);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(detail_text(refused.error(), "reason"), "the cursor belongs to another order");

    // A cursor and an offset both say where a page starts, so giving both is an error, reported
    // against the offset.
    v1::QueryVersionsRequest both;
    both.set_limit(2);
    both.set_offset(1);
    both.set_cursor(cursor);
    EXPECT_EQ(
        detail_text(call<v1::QueryVersionsResponse>("QueryVersions", both).error(), "argument"),
        "offset");
    v1::QueryVersionsRequest empty_page;
    // The limit stays unset and so reads as 0. That is refused rather than taken as "no limit",
    // and it is the limit that is reported although the offset lies past the last version.
    empty_page.set_offset(100);
    const Result<v1::QueryVersionsResponse> no_limit =
        call<v1::QueryVersionsResponse>("QueryVersions", empty_page);
    ASSERT_FALSE(no_limit.ok());
    EXPECT_EQ(detail_text(no_limit.error(), "argument"), "limit");
    EXPECT_EQ(detail_text(no_limit.error(), "reason"), "a page holds at least one photo");
    v1::QueryVersionsRequest from_offset;
    from_offset.set_limit(2);
    // Skips a.jpg, b.jpg and c.jpg, leaving exactly the last two.
    from_offset.set_offset(3);
    EXPECT_EQ(page_ids(call<v1::QueryVersionsResponse>("QueryVersions", from_offset).value()),
              (std::vector<std::string>{ids_[3], ids_[4]}));
}

TEST_F(CatalogBrowsing, QueriesCheckTheirEnumerationsAndFolders) {
    v1::QueryVersionsRequest request;
    request.set_limit(10);
    // An unspecified value inside a list of flags is an error, unlike the unspecified status
    // below, which simply does not filter.
    request.mutable_query()->add_flags(v1::FLAG_UNSPECIFIED);
    const Result<v1::QueryVersionsResponse> flag =
        call<v1::QueryVersionsResponse>("QueryVersions", request);
    ASSERT_FALSE(flag.ok());
    EXPECT_EQ(detail_text(flag.error(), "argument"), "flags");
    EXPECT_EQ(detail_text(flag.error(), "reason"), "it names no flag");

    v1::CountVersionsRequest unspecified;
    // Counts all five versions: an unspecified status has the same effect as leaving the status
    // out.
    unspecified.mutable_query()->set_status(v1::FILE_STATUS_UNSPECIFIED);
    EXPECT_EQ(call<v1::CountVersionsResponse>("CountVersions", unspecified).value().count(), 5);
    v1::CountVersionsRequest category;
    category.mutable_query()->add_categories_any(static_cast<v1::BadgeCategory>(0));
    EXPECT_EQ(
        detail_text(call<v1::CountVersionsResponse>("CountVersions", category).error(), "argument"),
        "categories_any");
    v1::CountVersionsRequest folder;
    // This folder is never created or imported. The host answers with an error naming the path
    // instead of a count of 0, so a mistyped folder is distinguishable from an empty one.
    folder.mutable_query()->set_folder((top_ / "Elsewhere").string());
    const Result<v1::CountVersionsResponse> unknown =
        call<v1::CountVersionsResponse>("CountVersions", folder);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "the catalog has no such folder");
    EXPECT_EQ(detail_text(unknown.error(), "id"), (top_ / "Elsewhere").string());
    folder.mutable_query()->set_folder(pictures_.string());
    EXPECT_EQ(call<v1::CountVersionsResponse>("CountVersions", folder).value().count(), 5);
    v1::CountVersionsRequest canon;
    // A camera is named by make and model joined with a space, here "Canon" and "EOS R5". It
    // matches a.jpg, b.jpg and e.tif.
    canon.mutable_query()->add_cameras("Canon EOS R5");
    EXPECT_EQ(call<v1::CountVersionsResponse>("CountVersions", canon).value().count(), 3);
}

TEST_F(CatalogBrowsing, CountsLocatesAndPlacesVersions) {
    v1::CountVersionsRequest selected;
    *selected.mutable_selector() = selecting({ids_[1], ids_[1], ids_[3]});
    // Selector and query narrow each other. The selector names b.jpg twice and d.png once; the
    // camera filter drops d.png, which has no camera, and the repeated b.jpg counts once, giving
    // 1.
    selected.mutable_query()->add_cameras("Canon EOS R5");
    EXPECT_EQ(call<v1::CountVersionsResponse>("CountVersions", selected).value().count(), 1);

    v1::LocateVersionRequest locate;
    // Positions start at 0 and follow the same default order as ids_.
    locate.set_version_id(ids_[0]);
    EXPECT_EQ(call<v1::LocateVersionResponse>("LocateVersion", locate).value().position(), 0);
    locate.set_version_id(ids_[4]);
    EXPECT_EQ(call<v1::LocateVersionResponse>("LocateVersion", locate).value().position(), 4);
    // The request still names ids_[4], a Canon picture, so the Nikon filter leaves it out. The
    // version exists, but it has no position within this query.
    locate.mutable_query()->add_cameras("Nikon Z 6");
    EXPECT_EQ(call<v1::LocateVersionResponse>("LocateVersion", locate).error().message(),
              "the query does not name the version");
    // An id must be a positive whole number and nothing else: zero, a minus sign, trailing
    // letters, a leading space and empty text are all refused. The Nikon filter is still set, yet
    // the error names the id.
    for (const std::string bad : {"0", "-2", "3a", " 3", ""}) {
        locate.set_version_id(bad);
        EXPECT_EQ(detail_text(call<v1::LocateVersionResponse>("LocateVersion", locate).error(),
                              "argument"),
                  "version_id")
            << bad;
    }

    const v1::QueryWhereAndWhenResponse places =
        call<v1::QueryWhereAndWhenResponse>("QueryWhereAndWhen", v1::QueryWhereAndWhenRequest())
            .value();
    ASSERT_EQ(places.versions_size(), 5);
    EXPECT_TRUE(places.versions(0).has_location());
    // The coordinate has been through the picture's metadata and the catalog, so it is compared
    // with a tolerance instead of exactly.
    EXPECT_NEAR(places.versions(0).location().latitude(), 48.85, 1e-6);
    EXPECT_FALSE(places.versions(1).has_location());
    EXPECT_FALSE(places.versions(0).capture_clock().empty());
}

TEST_F(CatalogBrowsing, AVersionIsDescribedWithItsCaptureAndFiles) {
    v1::GetVersionRequest request;
    request.set_version_id(ids_[0]);
    const v1::GetVersionResponse version =
        call<v1::GetVersionResponse>("GetVersion", request).value();
    EXPECT_EQ(version.version().version_id(), ids_[0]);
    EXPECT_EQ(version.version().file_name(), "a.jpg");
    EXPECT_EQ(version.version().edit_state(), v1::EDIT_STATE_NOT_EDITED);
    EXPECT_EQ(version.version().categories_size(), 0);
    EXPECT_EQ(version.capture().lens(), "RF24-105mm");
    EXPECT_EQ(version.capture().focal_length(), 24.0);
    EXPECT_TRUE(version.capture().has_location());
    ASSERT_EQ(version.files_size(), 1);
    EXPECT_TRUE(version.files(0).primary());
    EXPECT_EQ(version.files(0).status(), v1::FILE_STATUS_ONLINE);

    // c.jpg was written without lens or focal length. A missing lens comes back as empty text,
    // while a missing focal length is an absent field, so it cannot be mistaken for a value of 0.
    request.set_version_id(ids_[2]);
    const v1::GetVersionResponse bare = call<v1::GetVersionResponse>("GetVersion", request).value();
    EXPECT_TRUE(bare.capture().lens().empty());
    EXPECT_FALSE(bare.capture().has_focal_length());

    // Well formed, unlike the ids refused in the locating test, so it gets past the parsing and
    // fails in the lookup, with a different error.
    request.set_version_id("999");
    const Result<v1::GetVersionResponse> missing =
        call<v1::GetVersionResponse>("GetVersion", request);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "the catalog has no such version");
    EXPECT_EQ(detail_text(missing.error(), "id"), "999");

    const v1::ListEquipmentResponse equipment =
        call<v1::ListEquipmentResponse>("ListEquipment", v1::ListEquipmentRequest()).value();
    ASSERT_EQ(equipment.cameras_size(), 2);
    // Three Canon versions and one Nikon make 4; d.png has no camera and adds no nameless entry.
    // Adding the two keeps the check independent of the order in which cameras are listed.
    EXPECT_EQ(equipment.cameras(0).versions() + equipment.cameras(1).versions(), 4);
    // Only a.jpg and b.jpg name a lens. The empty lens of the other shots is not listed as one.
    ASSERT_EQ(equipment.lenses_size(), 1);
    EXPECT_EQ(equipment.lenses(0).versions(), 2);
}

TEST_F(CatalogBrowsing, RatingsAndFlagsCountAndAnnounceOnlyWhatChanged) {
    v1::SetRatingRequest too_many;
    too_many.set_rating(6);
    {
        // Checked before the catalog: also with none open.
        Host bare{HostMode::in_process, {}};
        // Goes around the fixture's call(), which always talks to host_, where a catalog is open.
        const Result<std::string> answer = testing::call_and_wait(
            bare, "palomir.v1.CatalogService/SetRating", too_many.SerializeAsString());
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(detail_text(answer.error(), "argument"), "rating");
    }
    v1::SetRatingRequest three;
    three.set_rating(3);
    *three.mutable_selector() = selecting({ids_[0], ids_[1]});
    // The answer counts versions whose rating really changed, not those selected. Here both are
    // new to 3 stars; the next call selects three versions but changes only ids_[2], so it answers
    // 1.
    EXPECT_EQ(call<v1::SetRatingResponse>("SetRating", three).value().changed(), 2);
    *three.mutable_selector() = selecting({ids_[0], ids_[1], ids_[2]});
    EXPECT_EQ(call<v1::SetRatingResponse>("SetRating", three).value().changed(), 1);
    const std::size_t before = events_.now().size();
    // Same selector and same rating again: all three already have it, so the call succeeds with 0.
    EXPECT_EQ(call<v1::SetRatingResponse>("SetRating", three).value().changed(), 0);

    // Neither number is a flag that can be set, and the cast is what gets them into the request.
    // No selector is given either, yet the error names the flag.
    for (const int bad : {0, 4}) {
        v1::SetFlagRequest flag;
        flag.set_flag(static_cast<v1::Flag>(bad));
        EXPECT_EQ(detail_text(call<v1::SetFlagResponse>("SetFlag", flag).error(), "argument"),
                  "flag");
    }
    v1::SetFlagRequest reject;
    reject.set_flag(v1::FLAG_REJECTED);
    *reject.mutable_selector() = selecting({ids_[4]});
    EXPECT_EQ(call<v1::SetFlagResponse>("SetFlag", reject).value().changed(), 1);
    // Two calls that could report lie between the earlier count and this one: the repeated rating,
    // which changed nothing, and the rejection, which changed one version. Only one further report
    // is expected, and the checks on the last one tie it to the rejection.
    const std::vector<v1::VersionsChanged> reports = events_.wait_for(before + 1);
    ASSERT_EQ(reports.size(), before + 1);  // nothing for the call that changed nothing
    EXPECT_EQ(reports.back().changed_size(), 1);
    EXPECT_EQ(reports.back().changed(0), ids_[4]);
    v1::GetVersionRequest get;
    // Reads the version back, so the flag is shown to be stored and not merely announced.
    get.set_version_id(ids_[4]);
    EXPECT_EQ(call<v1::GetVersionResponse>("GetVersion", get).value().version().flag(),
              v1::FLAG_REJECTED);
}

TEST_F(CatalogBrowsing, TagsAreAddedByJobsRenamedMergedAndDeleted) {
    // The same request is sent twice and fails for two different reasons: first with no tags at
    // all, then with one tag whose name is empty.
    v1::AddTagsRequest none;
    *none.mutable_selector() = selecting({ids_[0]});
    EXPECT_EQ(detail_text(call<v1::AddTagsResponse>("AddTags", none).error(), "reason"),
              "a change of tags names at least one tag");
    none.add_tags("");
    EXPECT_EQ(detail_text(call<v1::AddTagsResponse>("AddTags", none).error(), "reason"),
              "a tag has a name");

    // AddTags answers with a job id before the outcome is known, so this helper polls GetJob until
    // the job ends and returns it. It tries 2000 times with 5 ms pauses, at least ten seconds in
    // all. On running out it returns an empty Job whose succeeded() is 0, which fails the caller's
    // expectation.
    const auto tag = [&](const std::vector<std::string>& ids,
                         const std::vector<std::string>& tags) {
        v1::AddTagsRequest request;
        *request.mutable_selector() = selecting(ids);
        for (const std::string& name : tags) request.add_tags(name);
        const std::string job = call<v1::AddTagsResponse>("AddTags", request).value().job_id();
        // Wait for the job to end.
        v1::GetJobRequest get;
        get.set_job_id(job);
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const v1::GetJobResponse response =
                testing::call_for<v1::GetJobResponse>(host_, "palomir.v1.JobService/GetJob",
                                                      get.SerializeAsString())
                    .value();
            // Depends on the numbering of the states: those from JOB_STATE_SUCCEEDED upwards are
            // taken as ended. An ended job need not have succeeded, which is why callers check how
            // many versions did.
            if (response.job().state() >= v1::JOB_STATE_SUCCEEDED) return response.job();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return v1::Job();
    };
    const std::size_t before = events_.now().size();
    EXPECT_EQ(tag({ids_[0], ids_[1]}, {"beach"}).succeeded(), 2U);
    EXPECT_EQ(tag({ids_[2]}, {"sea"}).succeeded(), 1U);
    // One report per version of the jobs.
    EXPECT_EQ(events_.wait_for(before + 3).size(), before + 3);

    v1::RenameTagRequest rename;
    // Changing only the case is a real rename that touches both versions, not a request to rename
    // a tag to itself.
    rename.set_from("beach");
    rename.set_to("Beach");
    EXPECT_EQ(call<v1::RenameTagResponse>("RenameTag", rename).value().versions(), 2);
    // "sea" already exists on ids_[2], so this rename merges the tags. The answer counts the 2
    // versions that carried "Beach"; the surviving tag then has 2 + 1 = 3 versions.
    rename.set_from("Beach");
    rename.set_to("sea");
    EXPECT_EQ(call<v1::RenameTagResponse>("RenameTag", rename).value().versions(), 2);
    const v1::ListTagsResponse tags =
        call<v1::ListTagsResponse>("ListTags", v1::ListTagsRequest()).value();
    ASSERT_EQ(tags.tags_size(), 1);
    EXPECT_EQ(tags.tags(0).name(), "sea");
    EXPECT_EQ(tags.tags(0).versions(), 3);

    v1::DeleteTagRequest remove;
    remove.set_name("sea");
    // The answer is the number of versions that lost the tag. The checks after it look both at the
    // tag list and at a version's own tags.
    EXPECT_EQ(call<v1::DeleteTagResponse>("DeleteTag", remove).value().versions(), 3);
    EXPECT_EQ(call<v1::ListTagsResponse>("ListTags", v1::ListTagsRequest()).value().tags_size(), 0);
    v1::GetVersionRequest get;
    get.set_version_id(ids_[0]);
    EXPECT_EQ(call<v1::GetVersionResponse>("GetVersion", get).value().tags_size(), 0);
    // Deleting a tag that is already gone is an error, not a success with 0 versions.
    const Result<v1::DeleteTagResponse> again = call<v1::DeleteTagResponse>("DeleteTag", remove);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(detail_text(again.error(), "entity"), "tag");
}

// Sends the calls as lines of JSON-RPC to the socket of the catalog that SetUp opened, so it
// covers the JSON form of requests and answers, which the other tests never touch.
TEST_F(CatalogBrowsing, EveryBrowsingMethodAnswersOverTheSocket) {
    socket_test::LineClient client(socket_test::catalog_socket(sockets_, catalog_id_));
    ASSERT_TRUE(client.connected());
    // Each first text is spliced in right after "CatalogService/", so it starts with the method
    // name, closes that string itself and adds the params. ListTags","params":{} thus becomes the
    // tail of a complete request, whose last brace the template below supplies. Rows passed
    // through fmt::format double their literal braces; the others must not. The second text only
    // has to occur somewhere in the answer. Numbers such as "3" are quoted because protobuf's JSON
    // form writes 64-bit integers as strings.
    const std::pair<std::string, std::string> calls[] = {
        {R"(QueryVersions","params":{"limit":2})", R"("nextCursor":")"},
        {R"(CountVersions","params":{"query":{"text":"canon"}})", R"("count":"3")"},
        {fmt::format(R"(LocateVersion","params":{{"versionId":"{}"}})", ids_[2]),
         R"("position":"2")"},
        {R"(QueryWhereAndWhen","params":{})", R"("latitude":48.85)"},
        {fmt::format(R"(GetVersion","params":{{"versionId":"{}"}})", ids_[0]), R"("a.jpg")"},
        {R"(ListEquipment","params":{})", R"("name":"Nikon Z 6")"},
        {fmt::format(R"(SetRating","params":{{"selector":{{"versions":{{"versionIds":["{}"]}}}},)"
                     R"("rating":4}})",
                     ids_[1]),
         R"("changed":"1")"},
        {fmt::format(R"(SetFlag","params":{{"selector":{{"versions":{{"versionIds":["{}"]}}}},)"
                     R"("flag":"FLAG_PICKED"}})",
                     ids_[1]),
         R"("changed":"1")"},
        {fmt::format(R"(AddTags","params":{{"selector":{{"versions":{{"versionIds":["{}"]}}}},)"
                     R"("tags":["beach"]}})",
                     ids_[1]),
         R"("jobId":")"},
        {R"(ListTags","params":{})", R"("tags":)"},
        {R"(SetRating","params":{"rating":6})", "rating"},
    };
    int next = 1;
    for (const auto& [call_text, expected] : calls) {
        ASSERT_TRUE(client.write_line(
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.CatalogService/{}}})",
                        next++, call_text)));
        // Skips lines without an id, as JSON-RPC notifications have none. Only one request is
        // outstanding at a time, so the next line with an id is taken as its answer.
        const std::optional<std::string> answer = client.read_line_where(
            [](const std::string& line) { return line.find("\"id\":") != std::string::npos; });
        ASSERT_TRUE(answer.has_value()) << call_text;
        EXPECT_NE(answer->find(expected), std::string::npos) << call_text << "\n" << *answer;
    }
}

// Uses no fixture, so no catalog is open in this host. The refusal must come ahead of that problem
// as well.
TEST(CatalogBrowsingReadOnly, WriteMethodsAreRefusedBeforeDecoding) {
    HostOptions options;
    options.read_only = true;
    Host host(HostMode::in_process, options);
    for (const std::string method : {"SetFlag", "SetRating", "AddTags", "RemoveTags"}) {
        // The bytes are deliberately no valid message. Getting read_only_host instead of a
        // decoding error shows that the host refuses by method name before it looks at the
        // request.
        const Result<std::string> answer =
            testing::call_and_wait(host, std::string(k_catalog) + method, "\xff not a message");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code(), ErrorCode::read_only_host) << method;
    }
}

}  // namespace
}  // namespace palomir::service
