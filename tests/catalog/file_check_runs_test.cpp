// Runs of file checks over many files: pages of 500, cancellation between and
// inside pages, and the files a path selects.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/file_checks.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/write_gate.hpp"
#include "photos_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using testing::integer_of;

// Counts the statements the catalog's connection runs, by what they do.
class StatementCounter {
  public:
    // SQLite keeps one trace callback per connection, so a second counter on the same connection
    // would displace this one. The address of this object is handed over as the context, which is
    // why it can be neither copied nor moved.
    explicit StatementCounter(detail::Connection& connection) : handle_(connection.handle()) {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementCounter::traced, this);
    }
    // Tracing ends before the object does; otherwise the next statement would call back into a
    // dead counter. The connection therefore has to outlive the counter.
    ~StatementCounter() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;

    int page_reads = 0;
    int volume_lookups = 0;
    // Called after each volume look-up is counted.
    std::function<void(int)> on_volume_lookup;

  private:
    // Static because SQLite takes a plain function pointer; the object comes back through context.
    // For a statement event the last argument is the SQL text with its placeholders unexpanded, so
    // the matches below do not depend on bound values.
    static int traced(unsigned, void* context, void*, void* text) {
        auto& self = *static_cast<StatementCounter*>(context);
        const std::string_view sql(static_cast<const char*>(text));
        // Matches the literal text of the page query, line break included. If that query is laid
        // out differently, page_reads stays 0, and the test that expects no page read would then
        // pass without proving anything.
        if (sql.find("JOIN volumes ON volumes.id = roots.volume_id\nWHERE (") != sql.npos) {
            ++self.page_reads;
        } else if (sql.starts_with("SELECT volumes.id, volumes.uuid")) {
            ++self.volume_lookups;
            // The count is raised first, so the callback receives 1 for the first look-up. Calling
            // an empty std::function throws, hence the test.
            if (self.on_volume_lookup) self.on_volume_lookup(self.volume_lookups);
        }
        return 0;
    }

    // Borrowed from the connection and not closed here.
    sqlite3* handle_;
};

// Rows without files behind them let a run over a thousand files start without writing any to
// disk, and the checks of them end as missing.
class FileCheckRuns : public testing::PhotosTest {
  protected:
    // Catalogues `count` files that are not on disk, `per_folder` to each
    // folder "f0", "f1" ... below the root, in one transaction.
    void catalogue_absent_files(int count, int per_folder) {
        detail::Connection& db = connection();
        Result<detail::Transaction> transaction = db.begin();
        ASSERT_TRUE(transaction.ok());
        std::int64_t folder_id = 0;
        for (int i = 0; i < count; ++i) {
            // With 10 per folder, i = 0 starts "f0", i = 10 starts "f1" and i = 1000 starts
            // "f100". A count of 1001 thus gives 101 folders, the last holding one file.
            if (i % per_folder == 0) {
                Result<Identifier<FolderTable>> made =
                    detail::folder_id_for(db, root_.id, "f" + std::to_string(i / per_folder));
                ASSERT_TRUE(made.ok());
                folder_id = made->value();
            }
            // Asset and file refer to each other, so the asset goes in first without a primary
            // file and is completed once the file has an id.
            ASSERT_TRUE(
                db.run("INSERT INTO assets (capture_time, imported_at) VALUES ('', '')", {}).ok());
            // Must be read before the insert into files, which replaces the last inserted id.
            const std::int64_t asset = db.last_insert_id();
            const std::string name = std::to_string(i) + ".jpg";
            // The status starts as online, so a check that finds the file missing has a change to
            // record.
            ASSERT_TRUE(db.run("INSERT INTO files (folder_id, name, size, modification_time,"
                               " format, status, asset_id, sort_name)"
                               " VALUES (?, ?, 100, 1, 'jpeg', 'online', ?, ?)",
                               {folder_id, detail::text_parameter(name), asset,
                                detail::text_parameter(name)})
                            .ok());
            // The last inserted id is now that of the file.
            ASSERT_TRUE(db.run("UPDATE assets SET primary_file_id = ? WHERE id = ?",
                               {db.last_insert_id(), asset})
                            .ok());
        }
        ASSERT_TRUE(transaction->commit().ok());
    }

    std::int64_t recorded_missing() {
        return integer_of(connection(), "SELECT count(*) FROM files WHERE status = 'missing'");
    }
};

TEST_F(FileCheckRuns, ReadsThousandAndOneFilesInPagesOf500) {
    catalogue_absent_files(1001, 10);
    StatementCounter counter(connection());
    std::int64_t seen = 0;
    Result<FileCheckSummary> summary =
        check_all_files(catalog_, CancellationToken(), [&](const FileCheck&) { ++seen; });
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    // Fields not named stay at their defaults, so this also says that nothing was online, changed,
    // offline or failed and that the run was not cancelled.
    EXPECT_EQ(*summary, (FileCheckSummary{.missing = 1001, .updated = 1001}));
    EXPECT_EQ(seen, 1001);
    EXPECT_EQ(recorded_missing(), 1001);
    // 500, 500, 1 and an empty read; the volume once for each of 101 folders.
    EXPECT_EQ(counter.page_reads, 4);
    // Folders f0 to f99 hold ten files and f100 holds one. One look-up per file would give 1001.
    EXPECT_EQ(counter.volume_lookups, 101);

    // Unchanged files are counted but not written again.
    summary = check_all_files(catalog_, CancellationToken(), {});
    ASSERT_TRUE(summary.ok());
    // The first run recorded every file as missing, so this one finds the same status again and
    // updated stays 0.
    EXPECT_EQ(*summary, (FileCheckSummary{.missing = 1001}));
}

TEST_F(FileCheckRuns, CancellationBetweenPagesEndsAfterTheWholePage) {
    catalogue_absent_files(1001, 10);
    StatementCounter counter(connection());
    CancellationToken cancellation;
    std::int64_t seen = 0;
    Result<FileCheckSummary> summary =
        check_all_files(catalog_, cancellation, [&](const FileCheck&) {
            ++seen;
            // Requested at the first report, yet 500 files are reported. The page has been checked
            // by the time its reports begin, so the request takes effect before the next page.
            cancellation.request_stop();
        });
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(*summary, (FileCheckSummary{.missing = 500, .updated = 500, .cancelled = true}));
    EXPECT_EQ(seen, 500);
    EXPECT_EQ(recorded_missing(), 500);
    EXPECT_EQ(counter.page_reads, 1);
}

TEST_F(FileCheckRuns, CancellationInsideAPageWritesAndReportsWhatWasChecked) {
    catalogue_absent_files(1001, 10);
    StatementCounter counter(connection());
    CancellationToken cancellation;
    // The 55th folder's look-up comes with the check of file 541, the 41st of
    // the second page; the request lands before file 542.
    counter.on_volume_lookup = [&](int lookups) {
        // Folder 55 is "f54", which holds i = 540 to 549, and its first file has id 541. The trace
        // callback runs in the middle of that check, which still completes.
        if (lookups == 55) cancellation.request_stop();
    };
    std::vector<std::int64_t> seen;
    Result<FileCheckSummary> summary = check_all_files(
        catalog_, cancellation, [&](const FileCheck& check) { seen.push_back(check.file_id); });
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(*summary, (FileCheckSummary{.missing = 541, .updated = 541, .cancelled = true}));
    ASSERT_EQ(seen.size(), 541u);
    EXPECT_EQ(seen.back(), 541);
    EXPECT_EQ(recorded_missing(), 541);
    // A count of 541 together with a highest id of 541 means that exactly the files 1 to 541 were
    // recorded, with no gap.
    EXPECT_EQ(integer_of(connection(), "SELECT max(id) FROM files WHERE status = 'missing'"), 541);
    EXPECT_EQ(counter.page_reads, 2);
}

TEST_F(FileCheckRuns, CancelledBeforeTheFirstPageReadsNothing) {
    catalogue_absent_files(3, 10);
    StatementCounter counter(connection());
    CancellationToken cancellation;
    cancellation.request_stop();
    Result<FileCheckSummary> summary = check_all_files(catalog_, cancellation, {});
    ASSERT_TRUE(summary.ok());
    // Cancellation is not an error: the call succeeds and says so in the summary.
    EXPECT_EQ(*summary, (FileCheckSummary{.cancelled = true}));
    EXPECT_EQ(counter.page_reads, 0);
    EXPECT_EQ(recorded_missing(), 0);
}

TEST_F(FileCheckRuns, APathSelectsTheFilesAtAndBelowIt) {
    const Root other = added(folder("Other"), RootAdditions::none);
    const auto catalogue = [&](const Root& root, std::string_view relative) {
        NewPhoto photo;
        photo.file = new_file("x.jpg");
        // Replaces the path given by new_file, so one template serves every folder and no file is
        // written here.
        photo.file.path = root.path / relative;
        photo.document = document_;
        ASSERT_TRUE(add_photo(catalog_, root.id, photo).ok()) << relative;
    };
    // Trip2 begins with the name Trip, so a bare text prefix would wrongly select d.jpg for
    // 2026/Trip. The accented folder name has 3 characters in 5 bytes, so a prefix measured in the
    // wrong unit would miss e.jpg and f.jpg.
    for (const std::string_view relative :
         {"top.jpg", "2026/a.jpg", "2026/Trip/b.jpg", "2026/Trip/Day 1/c.jpg", "2026/Trip2/d.jpg",
          "2026/\xC3\x89t\xC3\xA9/e.jpg", "2026/\xC3\x89t\xC3\xA9/Jour 1/f.jpg"}) {
        catalogue(root_, relative);
    }
    catalogue(other, "g.jpg");

    struct Case {
        std::string what;
        fs::path path;
        std::set<std::string> checked;
    };
    const std::set<std::string> whole_root = {"top.jpg", "a.jpg", "b.jpg", "c.jpg",
                                              "d.jpg",   "e.jpg", "f.jpg"};
    std::set<std::string> everything = whole_root;
    everything.insert("g.jpg");
    // The not normal path 2026/./Trip/../Trip2 reduces to 2026/Trip2 and must select d.jpg alone.
    // Paths that match nothing expect an empty set and a successful run.
    const Case cases[] = {
        {"the root's own folder", root_.path, whole_root},
        {"a folder above the roots", top_, everything},
        {"the system's root", "/", everything},
        {"a folder inside the root", root_.path / "2026/Trip", {"b.jpg", "c.jpg"}},
        {"the same with a trailing separator", root_.path / "2026/Trip/", {"b.jpg", "c.jpg"}},
        {"a folder with an accented name",
         root_.path / "2026/\xC3\x89t\xC3\xA9",
         {"e.jpg", "f.jpg"}},
        {"a year", root_.path / "2026", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}},
        {"a file", root_.path / "2026/Trip/b.jpg", {"b.jpg"}},
        {"a path that is not normal", root_.path / "2026/./Trip/../Trip2", {"d.jpg"}},
        {"a path outside every root", top_ / "Elsewhere", {}},
        {"a sibling of a root whose name extends it", top_ / "Photo", {}},
    };
    for (const Case& c : cases) {
        std::set<std::string> checked;
        Result<FileCheckSummary> summary =
            check_files_at(catalog_, c.path, CancellationToken(), [&](const FileCheck& check) {
                // The insertion fails for a name already in the set, so a file reported twice is
                // caught. This needs the file names to differ across all folders and both roots.
                EXPECT_TRUE(checked.insert(check.path.filename().string()).second);
            });
        ASSERT_TRUE(summary.ok()) << c.what << ": " << describe_error(summary.error());
        EXPECT_EQ(checked, c.checked) << c.what;
        // Either status is accepted, because this test is about which files are selected and not
        // what their check finds.
        EXPECT_EQ(summary->missing + summary->online, static_cast<std::int64_t>(c.checked.size()))
            << c.what;
        EXPECT_FALSE(summary->cancelled) << c.what;
    }
}

TEST_F(FileCheckRuns, APathCheckStopsAtTheFirstCancelledRoot) {
    const Root other = added(folder("Other"), RootAdditions::none);
    // One file per root, so the stop requested at the first report falls between the two roots.
    for (const Root* root : {&root_, &other}) {
        NewPhoto photo;
        photo.file = new_file("x.jpg");
        photo.file.path = root->path / "IMG_1.JPG";
        photo.document = document_;
        ASSERT_TRUE(add_photo(catalog_, root->id, photo).ok());
    }
    CancellationToken cancellation;
    std::int64_t seen = 0;
    Result<FileCheckSummary> summary =
        check_files_at(catalog_, top_, cancellation, [&](const FileCheck&) {
            ++seen;
            cancellation.request_stop();
        });
    ASSERT_TRUE(summary.ok());
    // The path covers both roots, and the second root's file is neither checked nor counted.
    EXPECT_EQ(*summary, (FileCheckSummary{.missing = 1, .updated = 1, .cancelled = true}));
    EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace palomir::catalog
