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

#include <cstdio>
#include <memory>
#include <string_view>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "hold-write-lock") {
        return hold_write_lock(argv[2]);
    }
    if (argc == 3 && std::string_view(argv[1]) == "hold-catalog") return hold_catalog(argv[2]);
    std::fprintf(stderr, "usage: %s hold-write-lock DATABASE | hold-catalog PACKAGE\n", argv[0]);
    return 2;
}
