// Drops and opened files over a scripted host, with real files on disk: the
// exact import requests of a drop (folders whole first, then the pictures
// of each folder in path order), cloud placeholders held back as arrivals,
// and opened files imported folder after folder in the order of their first
// file, each photo once, then shown.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arriving_fakes.hpp"
#include "catalog_calls.hpp"
#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/library_model.hpp"
#include "scripted_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using palomir::testing::Reply;
using palomir::testing::ScriptedLibrary;
using palomir::v1::Job;

using testing::kGetJob;
using testing::kImport;
using testing::kItems;
using testing::kQuery;

// A parse failure marks the running test as failed through EXPECT_TRUE but goes on and returns
// whatever was read. ASSERT_TRUE is not possible here, because its bare return does not compile in
// a function that returns a value.
template <typename Request>
Request parsedDrop(const std::string& bytes) {
    Request request;
    EXPECT_TRUE(request.ParseFromString(bytes));
    return request;
}

Job dropJob(const std::string& id, palomir::v1::JobState state) {
    Job made;
    made.set_job_id(id);
    made.set_type("import");
    made.set_state(state);
    return made;
}

// One import request as the test reads it.
struct Sent {
    std::string folder;
    std::vector<std::string> files;
    bool subfolders;
    // The defaulted comparison goes member by member, and vectors compare by position. The order
    // of `files` therefore counts: the same two files swapped make two unequal requests.
    bool operator==(const Sent&) const = default;
};

// GoogleTest finds this operator through the namespace of Sent and uses it when a comparison of
// requests fails. Without it a mismatch is printed as raw bytes, so keep it in the same namespace
// as the type.
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    out << sent.folder << (sent.subfolders ? " (whole)" : "") << " [";
    for (const std::string& file : sent.files) out << file << " ";
    return out << "]";
}

// Both parameters are taken by value, so the coroutine frame owns them however long the import
// takes. The shared optional stays empty until the task has returned, which lets a test tell "not
// finished yet" from "finished with an empty list".
template <typename T>
client::Task<> keepOpened(client::Task<T> task, std::shared_ptr<std::optional<T>> into) {
    T value = co_await std::move(task);
    into->emplace(std::move(value));
}

class LibraryDroppedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(files_.isValid());
        // mkpath creates missing parents, so "D/inner" also makes D. The folders must exist before
        // the pictures are saved below, since QImage::save creates none.
        for (const char* folder : {"A", "B", "C", "D/inner"})
            ASSERT_TRUE(QDir().mkpath(path(folder)));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        for (const char* name : {"A/a1.jpg", "A/a2.jpg", "B/b1.jpg", "B/b2.jpg", "C/c1.jpg",
                                 "D/d1.jpg", "D/inner/i1.jpg"}) {
            ASSERT_TRUE(picture.save(path(name), "JPEG"));
        }
        // The text file lies among A's pictures and gives the tests an existing file that is not
        // imported. It is written out and closed when `notes` goes out of scope at the end of
        // SetUp. missing.jpg is left uncreated on purpose of the tests that name it.
        QFile notes(path("A/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture");
    }

    // The tests call this before scriptImports(), so the model's first loads are served without
    // the script. The model keeps working with the harness, the preferences and the clock of the
    // fixture, so it has to be gone before they are; as a local of the test body it is.
    std::unique_ptr<LibraryModel> make() {
        auto model =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        library_.serve();
        return model;
    }

    // The name is appended as it stands and no path is cleaned here. A drop of "A/./a1.jpg" thus
    // starts out with the extra segment, while the expected request names native("A/a1.jpg").
    QString path(const QString& name) const { return files_.path() + "/" + name; }
    std::string native(const QString& name) const { return path(name).toStdString(); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    QList<QUrl> urls(const QStringList& names) const {
        QList<QUrl> made;
        for (const QString& name : names) made << url(name);
        return made;
    }

    // The import requests sent since `from`, every one checked for the flags
    // that never change.
    std::vector<Sent> sent(std::size_t from = 0) {
        // The harness hands back the import requests of the whole test, so `from` counts requests
        // to leave out: sent(1) skips the first one. A `from` at or past the end gives an empty
        // list, and the flag checks run just on the requests that are returned.
        std::vector<Sent> all;
        const auto requests = harness_.requests<palomir::v1::StartImportRequest>(kImport);
        for (std::size_t i = from; i < requests.size(); ++i) {
            const auto& request = requests[i];
            EXPECT_TRUE(request.pair_raw_and_jpeg());
            // Imported where the files lie: no copy.
            EXPECT_FALSE(request.has_copy());
            EXPECT_EQ(request.actor(), palomir::v1::ACTOR_USER);
            all.push_back({request.folder(),
                           {request.files().begin(), request.files().end()},
                           request.include_subfolders()});
        }
        return all;
    }

    // Every import starts job "<folder's last letter>"; jobs end as `ended` says.
    // The library's own loads find `shown`; an import's items are `skipped`
    // (file, the path the catalog knows it by).
    void scriptImports(
        const std::map<std::string, Job>& ended,
        const std::map<std::string, std::vector<std::string>>& versionsOf,
        const std::vector<std::string>& shown = {},
        const std::map<std::string, std::pair<std::string, std::string>>& skipped = {}) {
        // The four tables are captured by copy because the script is called long after this
        // function has returned, and the tests pass temporaries for them. Capturing references
        // would leave the script reading destroyed maps.
        library_.setScript([this, ended, versionsOf, shown, skipped](
                               const std::string& method,
                               const std::string& request) -> std::optional<Reply> {
            if (method == kImport) {
                const std::string folder =
                    parsedDrop<palomir::v1::StartImportRequest>(request).folder();
                palomir::v1::StartImportResponse response;
                // Folder "…/A" starts job "A", but "…/D/inner" starts job "r". Two folders ending
                // in the same letter would share one id, so choose folder names with that in mind
                // when a test needs different outcomes for them.
                response.set_job_id(folder.substr(folder.size() - 1));
                return Reply::of(response);
            }
            if (method == kGetJob) {
                const std::string id = parsedDrop<palomir::v1::GetJobRequest>(request).job_id();
                palomir::v1::GetJobResponse response;
                // A job that `ended` does not name reads as succeeded, so an empty table lets
                // imports finish without any event. Listing a job as running makes its waiter
                // depend on an event, because this answer stays the same however often it is
                // asked.
                const auto found = ended.find(id);
                *response.mutable_job() = found != ended.end()
                                              ? found->second
                                              : dropJob(id, palomir::v1::JOB_STATE_SUCCEEDED);
                return Reply::of(response);
            }
            if (method == kItems) {
                palomir::v1::GetJobItemsResponse response;
                const auto found =
                    skipped.find(parsedDrop<palomir::v1::GetJobItemsRequest>(request).job_id());
                // At most one skipped item is reported for a job, and a job without an entry gets
                // an empty item list. The `existing_path` detail is how the model learns under
                // which path the catalog already holds the duplicate.
                if (found != skipped.end()) {
                    auto& item = *response.add_items();
                    item.set_item(found->second.first);
                    item.set_outcome(palomir::v1::ITEM_OUTCOME_SKIPPED);
                    item.set_reason("duplicate");
                    item.mutable_error()->set_code(palomir::v1::ERROR_CODE_CATALOG_DUPLICATE);
                    (*item.mutable_error()->mutable_details())["existing_path"].set_string_value(
                        found->second.second);
                }
                return Reply::of(response);
            }
            if (method == kQuery) {
                // An unset path reads as an empty string and marks a load of the library itself,
                // which gets `shown`; a set path is a lookup of one file. In the first case
                // `found` is the end iterator, and the conditional below takes care not to
                // dereference it. A path the table does not know gets a response without versions.
                const std::string file =
                    parsedDrop<palomir::v1::QueryVersionsRequest>(request).query().file_path();
                palomir::v1::QueryVersionsResponse response;
                const auto found = versionsOf.find(file);
                if (file.empty() || found != versionsOf.end()) {
                    for (const std::string& id : file.empty() ? shown : found->second) {
                        auto& version = *response.add_versions();
                        version.set_version_id(id);
                        version.set_kind(palomir::v1::VERSION_KIND_MASTER);
                    }
                }
                return Reply::of(response);
            }
            return std::nullopt;
        });
    }

    QTemporaryDir files_;
    ModelHarness harness_;
    ScriptedLibrary library_{harness_};
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    // Members are destroyed in reverse order, so the scope with its running tasks goes first,
    // while the clock and the harness still exist. library_ is built from harness_ and must stay
    // declared after it.
    client::TaskScope scope_;
};

TEST_F(LibraryDroppedTest, ADropImportsFoldersWholeThenEachFoldersPicturesInPathOrder) {
    auto model = make();
    scriptImports({}, {});
    // C is dropped before A, yet the requests go out as A, B, C, D/inner: the folders are sorted
    // by path. Within A the files keep the order of the drop, a2, a1, a2, and the repeated file
    // stays. i1.jpg gets its own request although D already goes whole, and the text file, the web
    // address and the missing file fall out without refusing the rest.
    const bool taken = model->importDropped(
        urls({"D", "C/c1.jpg", "A/a2.jpg", "B/b1.jpg", "A/notes.txt", "D/inner/i1.jpg",
              "A/./a1.jpg", "A/a2.jpg"}) +
        QList<QUrl>{QUrl("https://example.com/photo.jpg"), url("missing.jpg")});
    EXPECT_TRUE(taken);
    library_.serve();
    EXPECT_EQ(
        sent(),
        (std::vector<Sent>{
            {native("D"), {}, true},
            {native("A"), {native("A/a2.jpg"), native("A/a1.jpg"), native("A/a2.jpg")}, false},
            {native("B"), {native("B/b1.jpg")}, false},
            {native("C"), {native("C/c1.jpg")}, false},
            {native("D/inner"), {native("D/inner/i1.jpg")}, false},
        }));
    EXPECT_TRUE(model->arrivals().items().empty());
}

TEST_F(LibraryDroppedTest, NothingToImportIsRefused) {
    auto model = make();
    scriptImports({}, {});
    // Three ways to have nothing: an empty drop, local names that are no picture or do not exist,
    // and addresses that are not an absolute local path. "file:relative.jpg" has the file scheme
    // but no leading slash.
    for (const QList<QUrl>& drop :
         {QList<QUrl>{}, urls({"A/notes.txt", "missing.jpg"}),
          QList<QUrl>{QUrl("https://example.com/photo.jpg"), QUrl("file:relative.jpg")}}) {
        EXPECT_FALSE(model->importDropped(drop));
    }
    library_.serve();
    EXPECT_TRUE(sent().empty());
}

TEST_F(LibraryDroppedTest, PicturesWaitingInACloudProviderBecomeArrivalsInsteadOfImports) {
    auto model = make();
    scriptImports({}, {});
    auto provider = std::make_shared<testing::FakeCloudProvider>();
    provider->inCloud = {url("B/b1.jpg"), url("B/b2.jpg"), url("C/c1.jpg")};
    model->setCloudProvider(provider);
    // A drop counts as taken even when every picture in it has to wait. The arrivals follow the
    // grouping by folder and not the drop: b1, c1, b2, c1 becomes b1, b2, c1, c1.
    EXPECT_TRUE(model->importDropped(urls({"B/b1.jpg", "C/c1.jpg", "B/b2.jpg", "C/c1.jpg"})));
    library_.serve();
    // Every picture waits: no request now, an arrival and a download each, twice for a file given
    // twice.
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(model->arrivals().items().size(), 4u);
    EXPECT_EQ(model->arrivals().items()[0].name, "b1.jpg");
    EXPECT_EQ(model->arrivals().items()[1].name, "b2.jpg");
    EXPECT_EQ(model->arrivals().items()[2].name, "c1.jpg");
    EXPECT_EQ(model->arrivals().items()[3].name, "c1.jpg");
    ASSERT_EQ(provider->reads.size(), 4u);

    // A landed download is imported where it lies after the landing pause.
    provider->endRead(0, false);
    provider->joinThreads();
    // The landing is reported through the event loop, so the test has to run it instead of
    // checking at once. The ASSERT guards the front() calls that follow.
    ASSERT_TRUE(palomir::testing::runUntil([&] { return !model->imports().landed().empty(); }));
    EXPECT_EQ(model->imports().landed().front().file, url("B/b1.jpg"));
    EXPECT_FALSE(model->imports().landed().front().isCopy);

    // Only what remains of a folder is sent.
    EXPECT_TRUE(model->importDropped(urls({"A/a1.jpg", "B/b1.jpg", "A/a2.jpg"})));
    library_.serve();
    EXPECT_EQ(sent(),
              (std::vector<Sent>{{native("A"), {native("A/a1.jpg"), native("A/a2.jpg")}, false}}));
    // After the provider is taken away cloudProvider() can still be dereferenced, and it reports
    // that the file on disk needs no download.
    model->setCloudProvider(nullptr);
    EXPECT_FALSE(model->cloudProvider()->needsDownload(url("B/b1.jpg")));
    // Only the first read was ended by the test. The remaining arrivals are cancelled before
    // joinThreads() so that nothing is left waiting on a read.
    model->arrivals().cancelAll();
    provider->joinThreads();
}

TEST_F(LibraryDroppedTest,
       OpenedFilesImportFolderAfterFolderInTheOrderOfTheirFirstFileAndShowEachPhotoOnce) {
    auto model = make();
    // A's job runs until an event ends it; B's import waits behind it.
    // B's import skips b1 as the photo the catalog holds as A's a1.
    scriptImports({{"A", dropJob("A", palomir::v1::JOB_STATE_RUNNING)}},
                  {{native("B/b2.jpg"), {"vb2"}},
                   {native("A/a1.jpg"), {"vb1"}},
                   {native("A/a2.jpg"), {"va2"}}},
                  {"vb1", "va2", "vb2"}, {{"B", {native("B/b1.jpg"), native("A/a1.jpg")}}});
    auto opened = std::make_shared<std::optional<std::vector<OpenedPhoto>>>();
    // The catalog knows a1.jpg as vb1, so that id turns up twice: through A's own file and through
    // B's skipped b1.jpg, whose existing path is a1.jpg. vb2 comes from B's other file.
    scope_.start(keepOpened(model->importOpened(urls({"A/notes.txt", "B/b1.jpg", "A/a1.jpg",
                                                      "B/b2.jpg", "D", "A/a2.jpg"})),
                            opened));
    library_.serve();
    // notes.txt stands first, so its folder A goes first; the folder D imports nothing.
    EXPECT_EQ(sent(),
              (std::vector<Sent>{{native("A"), {native("A/a1.jpg"), native("A/a2.jpg")}, false}}));
    EXPECT_FALSE(opened->has_value());
    palomir::v1::Event ended;
    *ended.mutable_job_updated()->mutable_job() = dropJob("A", palomir::v1::JOB_STATE_SUCCEEDED);
    // The script goes on answering that job A is running, so this event alone can end the wait and
    // let B's import start.
    harness_.publish(ended);
    library_.serve();
    EXPECT_EQ(sent(1),
              (std::vector<Sent>{{native("B"), {native("B/b1.jpg"), native("B/b2.jpg")}, false}}));
    ASSERT_TRUE(opened->has_value());
    // vb1 came from both folders: listed once, where it was first found.
    EXPECT_EQ(**opened, (std::vector<OpenedPhoto>{OpenedPhoto("vb1", path("A")),
                                                  OpenedPhoto("va2", path("A")),
                                                  OpenedPhoto("vb2", path("B"))}));
    EXPECT_EQ(model->filter().source, LibrarySource::all());
    // Showing the photos means the whole library as source, the three ids selected in the order
    // found, and the first of them as current.
    EXPECT_EQ(
        model->selection().value(),
        PhotoSelection(PhotoSelection::Mode::explicitly({"vb1", "va2", "vb2"}), std::nullopt));
    EXPECT_EQ(model->currentID(), QStringLiteral("vb1"));
}

TEST_F(LibraryDroppedTest, OpeningNothingOrOnlyFoldersFindsNothingAndShowsNothing) {
    auto model = make();
    scriptImports({}, {});
    const LibraryFilter before = model->filter();
    // Unlike importDropped(), importOpened() starts nothing for a folder, even one full of
    // pictures. The task still finishes, with a list that is present but empty, and the filter
    // stays as it was.
    for (const QList<QUrl>& opening : {QList<QUrl>{}, urls({"D", "A"})}) {
        auto opened = std::make_shared<std::optional<std::vector<OpenedPhoto>>>();
        scope_.start(keepOpened(model->importOpened(opening), opened));
        library_.serve();
        ASSERT_TRUE(opened->has_value());
        EXPECT_TRUE((*opened)->empty());
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(model->filter(), before);
}

}  // namespace
}  // namespace palomir::library
