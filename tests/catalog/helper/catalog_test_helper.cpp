// A second process for the catalog tests. It takes hold of a catalog database,
// writes "ready" and a newline to standard output, and keeps its hold until
// standard input ends (the test closed it, or the test process died).
//
//   palomir_catalog_test_helper hold-write-lock DATABASE
//       holds SQLite's write lock on DATABASE in an open write transaction.

#include <cstdio>
#include <memory>
#include <string_view>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "hold-write-lock") {
        return hold_write_lock(argv[2]);
    }
    std::fprintf(stderr, "usage: %s hold-write-lock DATABASE\n", argv[0]);
    return 2;
}
