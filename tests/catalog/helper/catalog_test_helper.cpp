// A second process for the catalog tests. It takes hold of a catalog database,
// writes "ready" and a newline to standard output, and keeps its hold until
// standard input ends (the test closed it, or the test process died).
//
//   palomir_catalog_test_helper hold-write-lock DATABASE
//       holds SQLite's write lock on DATABASE in an open write transaction.
//   palomir_catalog_test_helper hold-catalog PACKAGE
//       opens (or creates) the catalog in PACKAGE, commits the setting
//       "helper" = "committed", and holds the catalog with a transaction open
//       that has written the setting "helper" = "uncommitted".
//   palomir_catalog_test_helper commit-loop PACKAGE VERSION
//       opens the catalog in PACKAGE, writes "ready", then commits a change of
//       the version's exposure again and again, writing each committed
//       revision on a line of its own, until it is killed (or its output is
//       closed, or a commit fails).
//   palomir_catalog_test_helper import-until PACKAGE FOLDER POSITION [DESTINATION]
//       opens the catalog in PACKAGE and imports FOLDER with content matching
//       and pairing (copying into DESTINATION by "{year}/{month}" when given),
//       writing "imported VERSION" for every imported photo it is
//       told of and "file N" for every file it comes to; at file POSITION it
//       stops where it is, inside the import, until it is killed.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/foundation/error.hpp"

namespace {

using palomir::catalog::detail::Connection;
using palomir::catalog::detail::WriteGate;

void wait_for_end_of_input() {
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
}

void say_ready() {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

int fail(const palomir::Error& error) {
    std::fprintf(stderr, "%s\n", palomir::describe_error(error).c_str());
    return 1;
}

int hold_write_lock(const char* database) {
    palomir::Result<Connection> connection =
        Connection::open(database, std::make_shared<WriteGate>());
    if (!connection.ok()) return fail(connection.error());
    auto transaction = connection->begin();
    if (!transaction.ok()) return fail(transaction.error());
    say_ready();
    wait_for_end_of_input();
    transaction->roll_back();
    return 0;
}

int hold_catalog(const char* package) {
    palomir::Result<palomir::catalog::Catalog> catalog =
        palomir::catalog::Catalog::open(package, true);
    if (!catalog.ok()) return fail(catalog.error());
    Connection& connection = catalog->connection();
    constexpr std::string_view set =
        "INSERT INTO settings (name, value) VALUES ('helper', ?1)"
        " ON CONFLICT (name) DO UPDATE SET value = excluded.value";
    const palomir::Status committed = connection.run(set, {std::string_view("committed")});
    if (!committed.ok()) return fail(committed.error());
    auto transaction = connection.begin();
    if (!transaction.ok()) return fail(transaction.error());
    const palomir::Status written = connection.run(set, {std::string_view("uncommitted")});
    if (!written.ok()) return fail(written.error());
    say_ready();
    wait_for_end_of_input();
    transaction->roll_back();
    return 0;
}

int commit_loop(const char* package, const char* version_text) {
    palomir::Result<palomir::catalog::Catalog> catalog =
        palomir::catalog::Catalog::open(package, false);
    if (!catalog.ok()) return fail(catalog.error());
    const palomir::catalog::VersionId version(std::strtoll(version_text, nullptr, 10));
    say_ready();
    // A safety net: the test kills the helper long before.
    for (int i = 0; i < 1'000'000; ++i) {
        palomir::Result<palomir::catalog::Version> found =
            palomir::catalog::find_version(*catalog, version);
        if (!found.ok()) return fail(found.error());
        const std::vector<palomir::document::Operation> operations = {
            palomir::document::SetParameter{"exposure", "exposure_ev",
                                            0.01 * (found->revision % 200)}};
        palomir::Result<palomir::catalog::Commit> done =
            palomir::catalog::commit_operations(*catalog, version, operations, {}, found->revision);
        if (!done.ok()) return fail(done.error());
        // A closed pipe ends the helper with SIGPIPE here.
        std::printf("%u\n", done->revision);
        std::fflush(stdout);
    }
    return 0;
}

int import_until(const char* package, const char* folder, const char* position_text,
                 const char* destination) {
    palomir::Result<palomir::catalog::Catalog> catalog =
        palomir::catalog::Catalog::open(package, false);
    if (!catalog.ok()) return fail(catalog.error());
    const std::uint64_t stop_at = std::strtoull(position_text, nullptr, 10);
    palomir::catalog::ImportOptions options;
    options.match_content = true;
    options.pair_raw_and_jpeg = true;
    if (destination != nullptr) {
        options.copy = palomir::catalog::ImportCopy{destination, "{year}/{month}"};
    }
    const palomir::Result<palomir::catalog::ImportSummary> summary =
        palomir::catalog::import_folder(
            *catalog, folder, options, {},
            [&](const palomir::catalog::ImportProgress& progress) {
                std::printf("file %llu\n", static_cast<unsigned long long>(progress.position));
                std::fflush(stdout);
                if (progress.position == stop_at) wait_for_end_of_input();
            },
            [](const palomir::catalog::ImportItem& item) {
                if (item.outcome != palomir::catalog::ImportOutcome::imported) return;
                std::printf("imported %lld\n", static_cast<long long>(item.version_id));
                std::fflush(stdout);
            });
    if (!summary.ok()) return fail(summary.error());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "hold-write-lock") {
        return hold_write_lock(argv[2]);
    }
    if (argc == 3 && std::string_view(argv[1]) == "hold-catalog") return hold_catalog(argv[2]);
    if (argc == 4 && std::string_view(argv[1]) == "commit-loop") {
        return commit_loop(argv[2], argv[3]);
    }
    if ((argc == 5 || argc == 6) && std::string_view(argv[1]) == "import-until") {
        return import_until(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
    }
    std::fprintf(
        stderr,
        "usage: %s hold-write-lock DATABASE | hold-catalog PACKAGE | commit-loop PACKAGE VERSION"
        " | import-until PACKAGE FOLDER POSITION [DESTINATION]\n",
        argv[0]);
    return 2;
}
