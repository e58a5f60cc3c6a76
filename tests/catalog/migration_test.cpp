/*
 * Runs the schema scripts on real SQLite files in a temporary package and checks the version
 * reached, the schema, the kept rows, the log and the copies made beforehand. Many tests first
 * bring a database to a chosen version with the leading scripts, then migrate it directly or open
 * it as a Catalog. The database file carries the state between these steps, with its version in
 * user_version. Tests that reopen the package close the earlier connection first. The newest
 * version, 8, and its name are written out in several tests and have to follow when a script is
 * added.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "catalog_fixture.hpp"
#include "database_fixture.hpp"
#include "palomir/catalog/migrations.hpp"
#include "palomir/foundation/log.hpp"
#include "pinned_time_zone.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog {
namespace {

using detail::Connection;
using detail::Migration;
using detail::WriteGate;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;
using testing::entries_of;
using testing::execute;
using testing::integer_of;
using testing::open_catalog;
using testing::open_connection;
using testing::text_of;

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, not
// an error.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The schema as SQLite keeps it: every table, index and trigger with its text.
std::string schema_of(Connection& connection) {
    // SQLite stores no text for the indexes it makes itself, and joining NULL to a string gives
    // NULL, hence the coalesce. The ordering makes two schemas comparable whatever order their
    // parts were created in.
    Result<std::vector<std::string>> rows = connection.rows(
        "SELECT type || ' ' || name || ': ' || coalesce(sql, '') FROM sqlite_master"
        " ORDER BY type, name",
        {}, [](const detail::Statement& row) { return std::string(row.text(0)) + "\n"; });
    std::string schema;
    for (const std::string& row : *rows) schema += row;
    return schema;
}

class MigrationTest : public ::testing::Test {
  protected:
    // A database in the package brought to `version` by the first scripts.
    Connection database_at(std::uint32_t version) {
        std::filesystem::create_directories(package_);
        Connection connection =
            open_connection(package_ / "catalog.sqlite", std::make_shared<WriteGate>());
        // Starts from version 0 like a new database. The scripts are numbered from 1 without gaps,
        // so the first three bring it to version 3.
        const Status migrated =
            detail::migrate(connection, package_, 0, detail::migrations().first(version));
        EXPECT_TRUE(migrated.ok()) << describe_error(migrated.error());
        return connection;
    }

    // Must be declared before package_, whose initialiser uses it, because members are initialised
    // in the order of their declaration.
    TempDir dir_;
    std::filesystem::path package_ = dir_ / "Photos.palomir";
};

TEST_F(MigrationTest, ANewDatabaseRunsEveryScriptAndMakesNoCopy) {
    ::testing::internal::CaptureStderr();
    Catalog catalog = open_catalog(package_, true);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // Compares the whole output, so one additional line, such as a notice about a copy, would fail
    // the test.
    EXPECT_EQ(logged,
              "palomir catalog notice: migrated the catalog to version 1 (baseline)\n"
              "palomir catalog notice: migrated the catalog to version 2 (left out)\n"
              "palomir catalog notice: migrated the catalog to version 3 (where and when)\n"
              "palomir catalog notice: migrated the catalog to version 4 (lens profiles)\n"
              "palomir catalog notice: migrated the catalog to version 5 (merges)\n"
              "palomir catalog notice: migrated the catalog to version 6 (merge outcomes)\n"
              "palomir catalog notice: migrated the catalog to version 7 (file failures)\n"
              "palomir catalog notice: migrated the catalog to version 8 (versions by flag)\n");
    EXPECT_EQ(integer_of(catalog.connection(), "PRAGMA user_version"), 8);
    EXPECT_EQ(integer_of(catalog.connection(), "PRAGMA foreign_keys"), 1);
    for (const std::string& name : entries_of(package_)) {
        EXPECT_FALSE(name.starts_with("catalog-v")) << name;
    }
}

TEST_F(MigrationTest, ACurrentDatabaseOpensWithoutCopyScriptOrLogLine) {
    // The returned catalog is a temporary and is closed at the end of this statement, before the
    // capture begins. The log lines of its creation are therefore not captured.
    open_catalog(package_, true);
    ::testing::internal::CaptureStderr();
    {
        Catalog catalog = open_catalog(package_, false);
        EXPECT_EQ(integer_of(catalog.connection(), "PRAGMA user_version"), 8);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The block above has closed the catalog. SQLite removes its -wal and -shm files when the last
    // connection closes, so only these two names are left.
    EXPECT_EQ(entries_of(package_), (std::vector<std::string>{"catalog.lock", "catalog.sqlite"}));
}

TEST_F(MigrationTest, EveryOlderVersionMigratesWithACopyOfItself) {
    // A catalog built by all scripts in one go serves as the model. Each older version has to
    // arrive at the same schema text.
    TempDir fresh_dir;
    Catalog fresh = open_catalog(fresh_dir / "Fresh.palomir", true);
    const std::string current_schema = schema_of(fresh.connection());

    for (std::uint32_t version = 1; version < 8; ++version) {
        SCOPED_TRACE(version);
        std::filesystem::remove_all(package_);
        {
            // The inner block closes this connection before the package is opened as a catalog.
            // The rows put in here show later that the data came through.
            Connection connection = database_at(version);
            execute(connection,
                    "INSERT INTO settings VALUES ('kept', 'yes');"
                    "INSERT INTO assets (capture_time, imported_at)"
                    " VALUES ('', '2026-03-14T09:26:53Z');");
        }
        // Earlier copies go before the new one is made.
        write_text_file(package_ / "catalog-v0.sqlite", "an earlier copy");

        // The log line checked below contains the copy's file name. The setting outlives the test,
        // so its earlier value is put back.
        const bool showed_private = log::shows_private_data();
        log::set_shows_private_data(true);
        ::testing::internal::CaptureStderr();
        Catalog catalog = open_catalog(package_, false);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        log::set_shows_private_data(showed_private);

        const std::string copy = "catalog-v" + std::to_string(version) + ".sqlite";
        // The catalog is still open at this point, so its -wal and -shm files are listed as well.
        // The planted catalog-v0.sqlite must be gone.
        EXPECT_EQ(entries_of(package_),
                  (std::vector<std::string>{copy, "catalog.lock", "catalog.sqlite",
                                            "catalog.sqlite-shm", "catalog.sqlite-wal"}));
        EXPECT_NE(logged.find("palomir catalog notice: copied the catalog to " + copy +
                              " before migrating it\n"),
                  std::string::npos)
            << logged;
        EXPECT_NE(logged.find("migrated the catalog to version 8 (versions by flag)"),
                  std::string::npos);
        // The script of the version already reached must not run again: from version 3 the log may
        // name 4 to 8 but not 3.
        EXPECT_EQ(logged.find("version " + std::to_string(version) + " ("), std::string::npos);

        EXPECT_EQ(schema_of(catalog.connection()), current_schema);
        EXPECT_EQ(text_of(catalog.connection(), "SELECT value FROM settings"), "yes");
        EXPECT_EQ(integer_of(catalog.connection(), "SELECT count(*) FROM assets"), 1);

        // The copy still has the old user_version and the rows, so it was taken before the first
        // script ran and can be opened by itself.
        Connection copied = open_connection(package_ / copy, std::make_shared<WriteGate>());
        EXPECT_EQ(integer_of(copied, "PRAGMA user_version"), version);
        EXPECT_EQ(text_of(copied, "SELECT value FROM settings"), "yes");
    }
}

TEST_F(MigrationTest, ANewerDatabaseIsRefusedAndLeftAsItWas) {
    {
        // The block closes the connection, so what is still in the write-ahead log goes into
        // catalog.sqlite before its bytes are read.
        Connection connection = database_at(8);
        execute(connection, "PRAGMA user_version = 9");
    }
    const std::string before = file_bytes(package_ / "catalog.sqlite");
    Result<Catalog> opened = Catalog::open(package_, false);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), Error(ErrorCode::catalog_version_unsupported,
                                    "the catalog was written by a newer version of Palomir")
                                  .with_detail("found", std::int64_t{9})
                                  .with_detail("supported", std::int64_t{8}));
    // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing two whole databases.
    EXPECT_TRUE(file_bytes(package_ / "catalog.sqlite") == before);
    EXPECT_EQ(entries_of(package_), (std::vector<std::string>{"catalog.lock", "catalog.sqlite"}));
    // The failed open let go of the package.
    Result<Catalog> again = Catalog::open(package_, false);
    EXPECT_EQ(again.error().code(), ErrorCode::catalog_version_unsupported);
}

// There is no root 99, so the row refers to nothing. The insert itself goes through, and the check
// of references after the script has to find it.
const Migration k_broken = {
    .version = 2,
    .name = "broken",
    .sql = "INSERT INTO folders (root_id, relative_path) VALUES (99, '')",
};

TEST_F(MigrationTest, AScriptThatBreaksReferencesIsUndone) {
    Connection connection = database_at(1);
    // The first script stays in the table although the database already has it, so that each
    // script keeps the place its version gives it.
    const Migration table[] = {detail::migrations()[0], k_broken};
    const Status migrated = detail::migrate(connection, package_, 1, table);
    ASSERT_FALSE(migrated.ok());
    EXPECT_EQ(migrated.error(),
              Error(ErrorCode::internal, "a migration left rows whose references are gone")
                  .with_detail("migration", "broken")
                  .with_detail("table", "folders"));
    // Version and row are undone together. The enforcement of foreign keys must be on again after
    // the failure too, and the write gate free.
    EXPECT_EQ(integer_of(connection, "PRAGMA user_version"), 1);
    EXPECT_EQ(integer_of(connection, "SELECT count(*) FROM folders"), 0);
    EXPECT_EQ(integer_of(connection, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(connection.write_gate()->queue_length(), 0u);
}

TEST_F(MigrationTest, AfterAFailedRunTheNextMigrationCopiesTheVersionItReached) {
    Connection connection = database_at(2);
    // Scripts 3 and 4 commit; the fifth fails.
    std::vector<Migration> table(detail::migrations().begin(), detail::migrations().begin() + 4);
    // The first script already made a settings table, so this statement fails with an SQL error.
    table.push_back({.version = 5, .name = "broken", .sql = "CREATE TABLE settings (x INTEGER)"});
    const Status migrated = detail::migrate(connection, package_, 2, table);
    ASSERT_FALSE(migrated.ok());
    EXPECT_EQ(migrated.error().code(), ErrorCode::internal);
    // Each script commits together with its version, so the failure of the fifth does not undo 3
    // and 4.
    EXPECT_EQ(integer_of(connection, "PRAGMA user_version"), 4);
    EXPECT_TRUE(std::filesystem::exists(package_ / "catalog-v2.sqlite"));

    // The new run starts from 4, the version reached. It makes catalog-v4.sqlite and removes the
    // copy of version 2 left by the failed run.
    ASSERT_TRUE(detail::migrate(connection, package_, 4, detail::migrations()).ok());
    EXPECT_EQ(integer_of(connection, "PRAGMA user_version"), 8);
    EXPECT_FALSE(std::filesystem::exists(package_ / "catalog-v2.sqlite"));
    Connection copied =
        open_connection(package_ / "catalog-v4.sqlite", std::make_shared<WriteGate>());
    EXPECT_EQ(integer_of(copied, "PRAGMA user_version"), 4);
}

TEST_F(MigrationTest, ACopyThatCannotBeMadeStopsTheMigration) {
    Connection connection = database_at(3);
    // A folder where the copy would go makes the copy fail.
    std::filesystem::create_directories(package_ / "catalog-v3.sqlite" / "inside");
    const Status migrated = detail::migrate(connection, package_, 3, detail::migrations());
    ASSERT_FALSE(migrated.ok());
    // The copy comes before the first script, so without a copy the database is not touched.
    EXPECT_EQ(integer_of(connection, "PRAGMA user_version"), 3);
}

TEST(MigrationCopies, OnlyCopiesThirtyDaysOldOrMoreAreRemoved) {
    TempDir dir;
    // Taken once for all cases. The removal reads the clock later, so the file of exactly 30 days
    // has passed the limit by then, while the one of 29 days and 23 hours has an hour to spare.
    const auto now = std::filesystem::file_time_type::clock::now();
    using std::chrono::days;
    using std::chrono::hours;
    struct Case {
        std::string_view name;
        std::filesystem::file_time_type written;
        bool stays;
    };
    // The last three are older than 30 days but stay because of their names: a further extension,
    // a capital letter, and the catalog itself. A time in the future does not count as old.
    const Case cases[] = {
        {"catalog-v1.sqlite", now - days(29) - hours(23), true},
        {"catalog-v2.sqlite", now - days(30), false},
        {"catalog-v3.sqlite", now - days(400), false},
        {"catalog-v4.sqlite", now + days(1), true},
        {"catalog-v5.sqlite.bak", now - days(40), true},
        {"Catalog-v5.sqlite", now - days(40), true},
        {"catalog.sqlite", now - days(40), true},
    };
    for (const Case& c : cases) {
        write_text_file(dir / c.name, "copy");
        // Has to follow the writing, which sets the time to the present.
        std::filesystem::last_write_time(dir / c.name, c.written);
    }
    detail::remove_old_migration_copies(dir.path());
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(dir / c.name), c.stays) << c.name;
}

using palomir::testing::PinnedTimeZone;

TEST_F(MigrationTest, WhereAndWhenFillsTheClockFromTheCaptureTimeInTheLocalZone) {
    const PinnedTimeZone zone("XST-3");  // three hours east of UTC, no daylight saving
    Connection connection = database_at(2);
    execute(connection,
            "INSERT INTO assets (id, capture_time, imported_at) VALUES"
            " (1, '2024-06-01T21:30:00Z', ''), (2, '', '');");
    // The third script adds the clock and fills it, so the zone has to be pinned by now. 21:30 UTC
    // plus three hours is 00:30 on the next day.
    ASSERT_TRUE(detail::migrate(connection, package_, 2, detail::migrations()).ok());
    // Joining with a NULL would make the whole row NULL, so the position goes through coalesce.
    // The asset without a capture time must have an empty clock, not NULL.
    Result<std::vector<std::string>> rows = connection.rows(
        "SELECT capture_clock || '|' || metadata_reading || '|' ||"
        " coalesce(latitude, 'null') || '|' || coalesce(longitude, 'null')"
        " FROM assets ORDER BY id",
        {}, [](const detail::Statement& row) { return std::string(row.text(0)); });
    ASSERT_TRUE(rows.ok());
    // A reading of 0 marks both photos as behind, so their files are still to be read for the
    // camera's own clock and the position.
    EXPECT_EQ(*rows, (std::vector<std::string>{"2024-06-02T00:30:00|0|null|null", "|0|null|null"}));
}

}  // namespace
}  // namespace palomir::catalog
