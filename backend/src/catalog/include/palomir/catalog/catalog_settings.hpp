#pragma once

// The settings a catalog carries inside its database, so that they travel
// with it: whether files arriving in watched folders are added, whether
// sidecar files are written, and how many steps of history each version
// keeps. A setting without a row has its default. Nothing is cached: every
// read asks the database.
//
// The functions in detail run on the connection they are given, inside or
// outside a transaction; the others on the caller's catalog handle and thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct CatalogSettings {
    bool add_new_files = true;
    bool write_sidecars = false;
    std::uint32_t history_steps = 500;

    friend bool operator==(const CatalogSettings&, const CatalogSettings&) = default;
};

// The bounds of history_steps.
inline constexpr std::uint32_t k_fewest_history_steps = 50;
inline constexpr std::uint32_t k_most_history_steps = 5000;

// A stored value other than the ones written here fails INTERNAL "the catalog
// records a value it does not know" (column "settings.value").
Result<CatalogSettings> catalog_settings(Catalog& catalog);

// Writes all three settings in one transaction and, when history_steps goes
// down, trims every history to the new number in the same transaction.
// INVALID_ARGUMENT (argument "history_steps") outside 50 to 5000 steps.
Status set_catalog_settings(Catalog& catalog, const CatalogSettings& settings);

namespace detail {

// The stored text, or nothing without a row.
Result<std::optional<std::string>> setting_text(Connection& connection, std::string_view name);
// "on" or "off" exactly; `fallback` without a row.
Result<bool> setting_switch(Connection& connection, std::string_view name, bool fallback);
// The number of history steps, 500 without a row.
Result<std::uint32_t> setting_steps(Connection& connection);

}  // namespace detail

}  // namespace palomir::catalog
