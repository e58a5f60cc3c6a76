/*
 * Runs catalog connections against real SQLite files and checks their settings, error mapping,
 * parameter binding, reuse of statements, copying and moving. The fixture's tests share its open
 * connection, its folder and its write gate; further connections take the same gate, except the
 * one on a copy, which gets its own. SQL goes in through prepared statements, whole scripts or the
 * row helpers, and a failure comes back as an Error whose details hold the code, statement, reason
 * or path. The codes expected here are SQLite's own, in their extended form for constraint
 * violations.
 */
#include "palomir/catalog/connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "database_fixture.hpp"
#include "palomir/catalog/rows.hpp"

namespace palomir::catalog {
namespace {

using detail::Connection;
using detail::Parameter;
using detail::Parameters;
using detail::Statement;
using detail::WriteGate;
using testing::DatabaseTest;
using testing::open_connection;
using testing::run_script;

// Answers -1 both for a missing detail and for one that is not an integer. The codes expected in
// these tests are 0 or more, so -1 cannot pass for one of them.
std::int64_t detail_integer(const Error& error, std::string_view key) {
    const auto found = error.details().find(key);
    if (found == error.details().end()) return -1;
    const auto* value = std::get_if<std::int64_t>(&found->second);
    return value != nullptr ? *value : -1;
}

// The two markers tell a missing detail from one of another type when an expectation prints its
// values.
std::string detail_text(const Error& error, std::string_view key) {
    const auto found = error.details().find(key);
    if (found == error.details().end()) return "<missing>";
    const auto* value = std::get_if<std::string>(&found->second);
    return value != nullptr ? *value : "<not text>";
}

using ConnectionTest = DatabaseTest;

TEST_F(ConnectionTest, OpeningCreatesTheFileWithTheCatalogSettings) {
    EXPECT_TRUE(std::filesystem::is_regular_file(database_path()));
    struct Case {
        std::string_view pragma;
        std::int64_t expected;
    };
    // A negative cache_size counts KiB, so -65536 is 64 MiB; journal_size_limit is in bytes, and
    // 67108864 is 64 MiB too. busy_timeout is in milliseconds, so a blocked statement waits up to
    // 10 seconds.
    const Case cases[] = {
        {"auto_vacuum", 2},  // incremental
        {"synchronous", 1},  // normal
        {"foreign_keys", 1},     {"cache_size", -65536}, {"journal_size_limit", 67108864},
        {"busy_timeout", 10000},
    };
    for (const Case& c : cases) {
        Result<std::int64_t> value = connection_.pragma_integer(c.pragma);
        ASSERT_TRUE(value.ok()) << c.pragma;
        EXPECT_EQ(*value, c.expected) << c.pragma;
    }
    Result<Statement> mode = connection_.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.ok());
    ASSERT_TRUE(*mode->step());
    EXPECT_EQ(mode->text(0), "wal");
}

// Reads the whole file unchanged, in binary mode. A file that cannot be opened reads as an empty
// string.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ConnectionTest, OpeningAnExistingDatabaseWritesNothingToIt) {
    run_script(connection_, "CREATE TABLE t (x INTEGER) STRICT; INSERT INTO t VALUES (1)");
    // In WAL mode the rows just written may still be in the log. Closing the last connection moves
    // them into the main file, so the bytes read next hold the whole database.
    connection_ = open_connection(folder_ / "other.sqlite", gate_);  // closes the database
    const std::string before = file_bytes(database_path());
    {
        // The inner scope closes this connection before the bytes are compared, so anything
        // written on opening or on closing would show.
        Connection again = open_connection(database_path(), gate_);
        EXPECT_EQ(*again.pragma_integer("auto_vacuum"), 2);
    }
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
    EXPECT_TRUE(file_bytes(database_path()) == before);
}

TEST_F(ConnectionTest, OpeningInAMissingFolderFailsWithSQLitesReason) {
    const std::filesystem::path path = folder_ / "missing" / "catalog.sqlite";
    Result<Connection> opened = Connection::open(path, gate_);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code(), ErrorCode::internal);
    EXPECT_EQ(opened.error().message(), "the catalog database cannot be opened");
    EXPECT_EQ(detail_text(opened.error(), "path"), path.string());
    EXPECT_EQ(detail_text(opened.error(), "reason"), "unable to open database file");
    // Opening creates a missing file but not a missing folder.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

TEST_F(ConnectionTest, ConstraintViolationsMapToInternalWithTheirExtendedCodes) {
    run_script(connection_,
               "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
               " rating INTEGER NOT NULL CHECK (rating BETWEEN 0 AND 5)) STRICT;"
               "INSERT INTO t VALUES (1, 'first', 3);");
    struct Case {
        std::string_view what;
        Parameters parameters;
        std::int64_t code;
        bool unique;
    };
    // Each row breaks one constraint and meets the others. An extended code is the plain
    // constraint code, 19, plus a multiple of 256 that tells the kind: 2067 is 19 + 8 * 256 and
    // 275 is 19 + 256. A duplicate primary key counts as a unique violation as well.
    const Case cases[] = {
        {"unique", {std::int64_t{2}, std::string_view("first"), std::int64_t{1}}, 2067, true},
        {"primary key", {std::int64_t{1}, std::string_view("second"), std::int64_t{1}}, 1555, true},
        {"not null", {std::int64_t{2}, std::monostate(), std::int64_t{1}}, 1299, false},
        {"check", {std::int64_t{2}, std::string_view("second"), std::int64_t{9}}, 275, false},
    };
    constexpr std::string_view sql = "INSERT INTO t (id, name, rating) VALUES (?1, ?2, ?3)";
    for (const Case& c : cases) {
        const Status status = connection_.run(sql, c.parameters);
        ASSERT_FALSE(status.ok()) << c.what;
        const Error& error = status.error();
        EXPECT_EQ(error.code(), ErrorCode::internal) << c.what;
        EXPECT_EQ(error.message(), "the catalog database reported an error") << c.what;
        EXPECT_EQ(detail_integer(error, "code"), c.code) << c.what;
        EXPECT_EQ(detail_text(error, "statement"), sql) << c.what;
        // The reason's wording differs with the constraint, so just the part common to the four is
        // looked for.
        EXPECT_NE(detail_text(error, "reason").find("constraint failed"), std::string::npos)
            << c.what;
        EXPECT_EQ(detail::is_unique_violation(error), c.unique) << c.what;
    }
    // None of the four inserts left a row behind; the one counted came with the script.
    EXPECT_EQ(*connection_.single_integer("SELECT count(*) FROM t", {}), 1);
}

TEST(IsUniqueViolation, NeedsAnInternalErrorWithAnIntegerCode) {
    const auto with_code = [](ErrorCode code, DetailValue value) {
        return Error(code, "the catalog database reported an error")
            .with_detail("code", std::move(value));
    };
    // The cases after this one change one condition at a time: the same number under another error
    // code, the number as text, the plain code 19, which does not say which constraint failed, and
    // no details at all.
    EXPECT_TRUE(detail::is_unique_violation(with_code(ErrorCode::internal, std::int64_t{2067})));
    EXPECT_FALSE(
        detail::is_unique_violation(with_code(ErrorCode::catalog_locked, std::int64_t{2067})));
    EXPECT_FALSE(detail::is_unique_violation(with_code(ErrorCode::internal, std::string("2067"))));
    EXPECT_FALSE(detail::is_unique_violation(with_code(ErrorCode::internal, std::int64_t{19})));
    EXPECT_FALSE(detail::is_unique_violation(Error(ErrorCode::internal, "no details")));
}

TEST_F(ConnectionTest, ATextWithoutAStatementFailsWithCode0) {
    // SQLite compiles such texts without an error but yields no statement, hence code 0, its code
    // for success. Because detail_integer answers -1 for a missing detail, the 0 shows that the
    // code is really there.
    for (const std::string_view sql : {"", "   ", "-- a comment alone", "/* and another */"}) {
        Result<Statement> prepared = connection_.prepare(sql);
        ASSERT_FALSE(prepared.ok()) << '"' << sql << '"';
        EXPECT_EQ(prepared.error().code(), ErrorCode::internal);
        EXPECT_EQ(prepared.error().message(), "the catalog database reported an error");
        EXPECT_EQ(detail_integer(prepared.error(), "code"), 0);
        EXPECT_EQ(detail_text(prepared.error(), "statement"), sql);
    }
}

TEST_F(ConnectionTest, ACompileFailureNamesTheStatementAndSQLitesReason) {
    Result<Statement> prepared = connection_.prepare("SELECT * FROM nowhere");
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().code(), ErrorCode::internal);
    // Code 1 is SQLite's general error, so the reason is what tells a missing table from a syntax
    // error.
    EXPECT_EQ(detail_integer(prepared.error(), "code"), 1);
    EXPECT_EQ(detail_text(prepared.error(), "reason"), "no such table: nowhere");
    EXPECT_EQ(detail_text(prepared.error(), "statement"), "SELECT * FROM nowhere");
}

TEST_F(ConnectionTest, PrepareRunsTheFirstOfTwoStatementsAndExecuteRunsBoth) {
    run_script(connection_, "CREATE TABLE t (x INTEGER) STRICT");
    constexpr std::string_view two = "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)";
    // run succeeds although the second statement is never reached, so a text of several statements
    // has to go through execute.
    ASSERT_TRUE(connection_.run(two, {}).ok());
    // The comparison gives 1 only if the table holds the single value 1, so one query checks both
    // the number of rows and which insert ran.
    EXPECT_EQ(*connection_.single_integer("SELECT group_concat(x) IS '1' FROM t", {}), 1);

    ASSERT_TRUE(connection_.execute(two).ok());
    // One row from run and two from execute make three.
    EXPECT_EQ(*connection_.single_integer("SELECT count(*) FROM t", {}), 3);
}

TEST_F(ConnectionTest, AFailingScriptNamesTheWholeScript) {
    // The first statement succeeds and the second fails, yet the statement detail quotes both.
    // Whether table a remains is not checked.
    constexpr std::string_view script =
        "CREATE TABLE a (x INTEGER) STRICT; INSERT INTO b VALUES (1)";
    const Status status = connection_.execute(script);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::internal);
    EXPECT_EQ(detail_text(status.error(), "statement"), script);
    EXPECT_EQ(detail_text(status.error(), "reason"), "no such table: b");
    EXPECT_EQ(detail_integer(status.error(), "code"), 1);
}

TEST_F(ConnectionTest, SingleIntegerReadsNullAs0AndFailsWithoutARow) {
    Result<std::int64_t> null_value = connection_.single_integer("SELECT NULL", {});
    ASSERT_TRUE(null_value.ok());
    EXPECT_EQ(*null_value, 0);

    // Gives no row at all, unlike SELECT NULL above, which gives one row without a value.
    constexpr std::string_view none = "SELECT 1 WHERE 0";
    Result<std::int64_t> nothing = connection_.single_integer(none, {});
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error(), Error(ErrorCode::internal, "the statement answered nothing")
                                   .with_detail("statement", std::string(none)));

    // For any_row the lack of a row is an answer, false, where single_integer fails on the same
    // text.
    Result<bool> any = connection_.any_row(none, {});
    ASSERT_TRUE(any.ok());
    EXPECT_FALSE(*any);
    EXPECT_TRUE(*connection_.any_row("SELECT ?1", {std::int64_t{4}}));
}

TEST_F(ConnectionTest, ExpectDoneRefusesARow) {
    // run is for statements that answer no rows, so a query fails here even though SQLite itself
    // ran it without an error.
    const Status status = connection_.run("SELECT 1", {});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              Error(ErrorCode::internal, "the statement returned a row where none was expected")
                  .with_detail("statement", "SELECT 1"));
}

TEST_F(ConnectionTest, EachRowStopsAtTheFirstErrorOfItsFunction) {
    constexpr std::string_view sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5)"
        " SELECT i FROM n";
    std::vector<std::int64_t> seen;
    const Status status = connection_.each_row(sql, {}, [&](const Statement& row) -> Status {
        seen.push_back(row.integer(0));
        // The value is recorded before this check, so seen ends with 3. Rows 4 and 5 are never
        // visited, and the function's own error comes back unchanged.
        if (row.integer(0) == 3) return Error(ErrorCode::cancelled, "enough");
        return {};
    });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), Error(ErrorCode::cancelled, "enough"));
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));

    bool called = false;
    // A query without rows succeeds and never calls the function.
    const Status empty =
        connection_.each_row("SELECT 1 WHERE 0", {}, [&](const Statement&) -> Status {
            called = true;
            return {};
        });
    EXPECT_TRUE(empty.ok());
    EXPECT_FALSE(called);
}

TEST_F(ConnectionTest, RowsCollectsValuesAndResults) {
    constexpr std::string_view sql = "SELECT column1 FROM (VALUES ('a'), ('b'), ('c'))";
    Result<std::vector<std::string>> plain =
        connection_.rows(sql, {}, [](const Statement& row) { return std::string(row.text(0)); });
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, (std::vector<std::string>{"a", "b", "c"}));

    int calls = 0;
    Result<std::vector<std::string>> failed =
        connection_.rows(sql, {}, [&](const Statement& row) -> Result<std::string> {
            ++calls;
            if (row.text(0) == "b") return detail::no_such_entry("tag");
            return std::string(row.text(0));
        });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), ErrorCode::not_found);
    EXPECT_EQ(calls, 2);
}

TEST_F(ConnectionTest, ValuesRoundTripThroughEveryParameterKind) {
    run_script(connection_, "CREATE TABLE v (i INTEGER, r REAL, t TEXT, b BLOB, n ANY) STRICT");
    // The length is given because a constructor from the literal alone would stop at the nul and
    // keep 4 characters instead of 8.
    const std::string text("with\0nul", 8);
    const std::array<std::byte, 3> bytes = {std::byte{0}, std::byte{0xff}, std::byte{7}};
    // One value of each kind: integer, real, text, bytes and null. The lowest 64-bit integer would
    // be changed by any narrowing on the way.
    ASSERT_TRUE(connection_
                    .run("INSERT INTO v VALUES (?, ?, ?, ?, ?)",
                         {std::numeric_limits<std::int64_t>::min(), 2.5, std::string_view(text),
                          std::span<const std::byte>(bytes), std::monostate()})
                    .ok());
    Result<Statement> row = connection_.prepare("SELECT i, r, t, b, n FROM v");
    ASSERT_TRUE(row.ok());
    ASSERT_TRUE(*row->step());
    EXPECT_EQ(row->integer(0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(row->real(1), 2.5);
    EXPECT_EQ(row->text(2), text);
    ASSERT_EQ(row->blob(3).size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), row->blob(3).begin()));
    EXPECT_TRUE(row->is_null(4));
    EXPECT_FALSE(row->is_null(0));
    // NULL reads as empty text and as an empty blob, so is_null is the way to tell it from a
    // stored empty value.
    EXPECT_TRUE(row->text(4).empty());
    EXPECT_TRUE(row->blob(4).empty());
    // A step past the last row succeeds with false; it is not an error.
    EXPECT_FALSE(*row->step());
}

TEST_F(ConnectionTest, AViewWithoutDataBindsNullAndTextParameterBindsEmptyText) {
    run_script(connection_, "CREATE TABLE t (name TEXT NOT NULL, data BLOB NOT NULL) STRICT");
    constexpr std::string_view sql = "INSERT INTO t VALUES (?1, ?2)";
    // A span of no bytes that still points somewhere. SQLite binds a null pointer as NULL, so the
    // pointer, not the length, decides between NULL and an empty blob.
    const std::span<const std::byte> some_bytes(reinterpret_cast<const std::byte*>("x"), 0);

    // One argument is without data in each of the two failing calls, first the text and then the
    // bytes, so code 1299, a NOT NULL violation, can come from that column alone.
    const Status null_text = connection_.run(sql, {std::string_view(), some_bytes});
    ASSERT_FALSE(null_text.ok());
    EXPECT_EQ(detail_integer(null_text.error(), "code"), 1299);
    const Status null_bytes =
        connection_.run(sql, {std::string_view(""), std::span<const std::byte>()});
    ASSERT_FALSE(null_bytes.ok());
    EXPECT_EQ(detail_integer(null_bytes.error(), "code"), 1299);

    // text_parameter turns the view without data into empty text, so the insert that failed above
    // now passes.
    ASSERT_TRUE(
        connection_.run(sql, {detail::text_parameter(std::string_view()), some_bytes}).ok());
    ASSERT_TRUE(connection_.run(sql, {std::string_view(""), some_bytes}).ok());
    // The types are checked besides the lengths. The two rows are those of the two successful
    // inserts.
    Result<std::int64_t> stored = connection_.single_integer(
        "SELECT count(*) FROM t WHERE typeof(name) = 'text' AND name = ''"
        " AND typeof(data) = 'blob' AND length(data) = 0",
        {});
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, 2);
}

TEST_F(ConnectionTest, AStatementRunsAgainWithNewBindings) {
    run_script(connection_, "CREATE TABLE t (id INTEGER PRIMARY KEY, x INTEGER) STRICT");
    Result<Statement> insert = connection_.prepare("INSERT INTO t (x) VALUES (?)");
    ASSERT_TRUE(insert.ok());
    for (std::int64_t x = 10; x < 13; ++x) {
        // Makes the finished statement ready to run again with the new value, without compiling
        // its text a second time.
        insert->rebind({x});
        ASSERT_TRUE(insert->expect_done().ok());
        // The ids start at 1 in the new table: 10 gets 1, 11 gets 2 and 12 gets 3.
        EXPECT_EQ(connection_.last_insert_id(), x - 9);
        EXPECT_EQ(connection_.changes(), 1);
    }
    // Changes 11 and 12 to 12 and 13 and leaves 10 alone, so two rows count as changed and the sum
    // from 12 up is 12 + 13 = 25.
    ASSERT_TRUE(connection_.run("UPDATE t SET x = x + 1 WHERE x > ?", {std::int64_t{10}}).ok());
    EXPECT_EQ(connection_.changes(), 2);

    Result<Statement> sum = connection_.prepare("SELECT sum(x) FROM t WHERE x >= ?");
    ASSERT_TRUE(sum.ok());
    // Parameters are counted from 1, columns from 0.
    sum->bind(1, std::int64_t{12});
    ASSERT_TRUE(*sum->step());
    EXPECT_EQ(sum->integer(0), 25);
    sum->reset();  // clears the binding: NULL compares as nothing
    // A sum over no rows is still one row, holding NULL, so the step answers true. A binding of 12
    // left in place would give 25 again.
    ASSERT_TRUE(*sum->step());
    EXPECT_TRUE(sum->is_null(0));
}

TEST_F(ConnectionTest, AKeptStatementStartsAfreshAndIsNeverSharedWhileInUse) {
    run_script(connection_, "CREATE TABLE t (x INTEGER) STRICT");
    constexpr std::string_view insert = "INSERT INTO t (x) VALUES (?)";
    constexpr std::string_view select = "SELECT x FROM t WHERE x >= ? ORDER BY x";
    for (std::int64_t x = 1; x <= 3; ++x) ASSERT_TRUE(connection_.run(insert, {x}).ok());

    // The same text run inside a walk over its own rows.
    std::vector<std::int64_t> pairs;
    // The outer walk visits 2 and 3. For 2 the inner one finds 2 and 3, for 3 just 3, which gives
    // 22, 23 and 33. If both used one statement, the inner call would rebind and restart the outer
    // walk.
    const Status walked =
        connection_.each_row(select, {std::int64_t{2}}, [&](const Statement& outer) {
            const std::int64_t x = outer.integer(0);
            return connection_.each_row(select, {x}, [&](const Statement& inner) -> Status {
                pairs.push_back(x * 10 + inner.integer(0));
                return {};
            });
        });
    ASSERT_TRUE(walked.ok()) << describe_error(walked.error());
    EXPECT_EQ(pairs, (std::vector<std::int64_t>{22, 23, 33}));

    // A walk left part-way holds nothing: the text runs again from its first
    // row, without the old binding, and the table can change meanwhile.
    {
        // Goes out of scope while it stands on its first row, with two more to come and 1 still
        // bound.
        Result<Statement> left = connection_.prepare_with(select, {std::int64_t{1}});
        ASSERT_TRUE(left.ok());
        ASSERT_TRUE(*left->step());
    }
    run_script(connection_, "ALTER TABLE t ADD COLUMN y INTEGER; DELETE FROM t WHERE x = 1");
    // Prepared without a value on purpose: 2 and 3 are still in the table, so a leftover binding
    // of 1 would find a row where the unbound parameter finds none.
    Result<Statement> again = connection_.prepare(select);
    ASSERT_TRUE(again.ok());
    Result<bool> unbound = again->step();  // NULL compares as nothing
    ASSERT_TRUE(unbound.ok());
    EXPECT_FALSE(*unbound);
    // The same text also works after the table has gained a column, and starts at the first row
    // left.
    Result<std::vector<std::int64_t>> rows = connection_.rows(
        select, {std::int64_t{0}}, [](const Statement& row) { return row.integer(0); });
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(*rows, (std::vector<std::int64_t>{2, 3}));
}

TEST_F(ConnectionTest, ACopyOpensAsADatabaseWithTheSameContent) {
    // user_version is kept in the database header and not in a table, so reading 4 from the copy
    // shows that more than the rows was taken over.
    run_script(connection_,
               "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL) STRICT;"
               "INSERT INTO t (name) VALUES ('one'), ('two'), ('three');"
               "PRAGMA user_version = 4;");
    const std::filesystem::path copy = folder_ / "copy.sqlite";
    const Status copied = connection_.copy_to(copy);
    ASSERT_TRUE(copied.ok()) << describe_error(copied.error());
    // The source stays usable and unchanged.
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('four')", {}).ok());

    // The copy is a database of its own, so it gets a new gate and not the one of its source.
    Connection reopened = open_connection(copy, std::make_shared<WriteGate>());
    EXPECT_EQ(*reopened.pragma_integer("user_version"), 4);
    Result<std::vector<std::string>> names =
        reopened.rows("SELECT name FROM t ORDER BY id", {},
                      [](const Statement& row) { return std::string(row.text(0)); });
    ASSERT_TRUE(names.ok());
    // The row added after the copy is not among them: the copy keeps the state at the time it was
    // made.
    EXPECT_EQ(*names, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(ConnectionTest, ACopyIntoAMissingFolderFailsWithTheOpenError) {
    const std::filesystem::path copy = folder_ / "missing" / "copy.sqlite";
    // The target is what cannot be opened, so the path in the error is the copy's and not that of
    // the source.
    const Status copied = connection_.copy_to(copy);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error().message(), "the catalog database cannot be opened");
    EXPECT_EQ(detail_text(copied.error(), "path"), copy.string());
}

TEST_F(ConnectionTest, MovingAConnectionKeepsItsDatabase) {
    run_script(connection_, "CREATE TABLE t (x INTEGER) STRICT");
    Connection moved = std::move(connection_);
    ASSERT_TRUE(moved.run("INSERT INTO t VALUES (1)", {}).ok());

    Connection other = open_connection(folder_ / "other.sqlite", gate_);
    // Assigns over a connection that is already open. Table t exists in the first database alone,
    // so the count of 1 can come only from the handle moved in.
    other = std::move(moved);  // closes other.sqlite's handle
    EXPECT_EQ(*other.single_integer("SELECT count(*) FROM t", {}), 1);
}

}  // namespace
}  // namespace palomir::catalog
