#pragma once

// Helpers for tests on real catalog packages in temporary folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"

namespace palomir::catalog::testing {

// The opened catalog; a failure fails the calling test and ends it at the
// first use of the value.
inline Catalog open_catalog(const std::filesystem::path& package, bool create) {
    Result<Catalog> opened = Catalog::open(package, create);
    if (!opened.ok()) ADD_FAILURE() << describe_error(opened.error());
    return std::move(opened).value();
}

// Runs SQL that the test needs to succeed.
inline void execute(detail::Connection& connection, std::string_view sql) {
    const Status status = connection.execute(sql);
    ASSERT_TRUE(status.ok()) << describe_error(status.error()) << "\n" << sql;
}

// Column 0 of the first row as text, or "<no row>".
inline std::string text_of(detail::Connection& connection, std::string_view sql) {
    Result<detail::Statement> statement = connection.prepare(sql);
    if (!statement.ok()) return describe_error(statement.error());
    Result<bool> row = statement->step();
    if (!row.ok()) return describe_error(row.error());
    if (!*row) return "<no row>";
    return std::string(statement->text(0));
}

inline std::int64_t integer_of(detail::Connection& connection, std::string_view sql) {
    Result<std::int64_t> value = connection.single_integer(sql, {});
    if (!value.ok()) ADD_FAILURE() << describe_error(value.error()) << "\n" << sql;
    return value.ok() ? *value : -1;
}

// The names in a folder, sorted; empty for a missing folder.
inline std::vector<std::string> entries_of(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (std::filesystem::directory_iterator entry(folder, ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace palomir::catalog::testing
