#pragma once

// A catalog database file in a fresh temporary folder, with the connection
// the test works on.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "palomir/catalog/connection.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog::testing {

// The connection, or a failed test assertion in the caller.
inline detail::Connection open_connection(const std::filesystem::path& path,
                                          std::shared_ptr<detail::WriteGate> gate) {
    Result<detail::Connection> opened = detail::Connection::open(path, std::move(gate));
    if (!opened.ok()) {
        ADD_FAILURE() << describe_error(opened.error());
    }
    return std::move(opened).value();
}

// Runs a script that a test needs to succeed.
inline void run_script(detail::Connection& connection, std::string_view script) {
    const Status status = connection.execute(script);
    ASSERT_TRUE(status.ok()) << describe_error(status.error());
}

class DatabaseTest : public ::testing::Test {
  protected:
    std::filesystem::path database_path() const { return folder_ / "catalog.sqlite"; }

    palomir::testing::TempDir folder_;
    std::shared_ptr<detail::WriteGate> gate_ = std::make_shared<detail::WriteGate>();
    detail::Connection connection_ = open_connection(database_path(), gate_);
};

}  // namespace palomir::catalog::testing
