// The catalog's own settings, stored in its settings table.

#include "palomir/catalog/catalog_settings.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/catalog/history_trimming.hpp"
#include "palomir/catalog/rows.hpp"

namespace palomir::catalog {
namespace {

// These names are the keys of stored rows: if one changes, rows written under the old name are no
// longer found and the default applies.
constexpr std::string_view k_add_new_files = "add_new_files";
constexpr std::string_view k_write_sidecars = "write_sidecars";
constexpr std::string_view k_history_steps = "history_steps";
constexpr std::uint32_t k_default_history_steps = 500;

// Must write the same two words that setting_switch accepts.
std::string_view switch_text(bool on) { return on ? "on" : "off"; }

// Decimal digits only, the whole text, within 32 bits and the bounds.
std::optional<std::uint32_t> parse_steps(std::string_view text) {
    // Empty text needs its own test, since the search for a wrong character finds none in it.
    // Leading zeros pass, so "0500" reads as 500.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t steps = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), steps);
    // Catches a number too large for 32 bits: "4294967296" is all digits but sets an out-of-range
    // error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (steps < k_fewest_history_steps || steps > k_most_history_steps) return std::nullopt;
    return steps;
}

// Inserts the row or replaces its value, so a setting has one row however often it is saved.
Status write_setting(detail::Connection& connection, std::string_view name,
                     std::string_view value) {
    return connection.run(
        "INSERT INTO settings (name, value) VALUES (?, ?)"
        " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
        {detail::text_parameter(name), detail::text_parameter(value)});
}

}  // namespace

// Settings without a row take their defaults: new files are added, sidecars are not written and
// 500 steps are kept. The first value that cannot be read ends the call with its error.
Result<CatalogSettings> catalog_settings(Catalog& catalog) {
    detail::Connection& connection = catalog.connection();
    Result<bool> add_new_files = detail::setting_switch(connection, k_add_new_files, true);
    if (!add_new_files.ok()) return std::move(add_new_files).error();
    Result<bool> write_sidecars = detail::setting_switch(connection, k_write_sidecars, false);
    if (!write_sidecars.ok()) return std::move(write_sidecars).error();
    Result<std::uint32_t> steps = detail::setting_steps(connection);
    if (!steps.ok()) return std::move(steps).error();
    return CatalogSettings{
        .add_new_files = *add_new_files,
        .write_sidecars = *write_sidecars,
        .history_steps = *steps,
    };
}

Status set_catalog_settings(Catalog& catalog, const CatalogSettings& settings) {
    // Checked before the transaction begins, so that a refused value changes nothing. It is also
    // the range parse_steps demands, so a limit stored here can be read back.
    if (settings.history_steps < k_fewest_history_steps ||
        settings.history_steps > k_most_history_steps) {
        return invalid_argument(
            "history_steps",
            fmt::format("from {} to {} steps", k_fewest_history_steps, k_most_history_steps),
            "the number of history steps a version keeps is out of range");
    }
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    // Read before the rows are written. Afterwards it would return the new limit, and the
    // comparison below would never find a lower one.
    Result<std::uint32_t> before = detail::setting_steps(connection);
    if (!before.ok()) return std::move(before).error();
    // Kept in a variable because the rows hold only views; a temporary string would be gone before
    // it is written.
    const std::string steps_text = std::to_string(settings.history_steps);
    const std::pair<std::string_view, std::string_view> rows[] = {
        {k_add_new_files, switch_text(settings.add_new_files)},
        {k_write_sidecars, switch_text(settings.write_sidecars)},
        {k_history_steps, steps_text},
    };
    for (const auto& [name, value] : rows) {
        if (Status written = write_setting(connection, name, value); !written.ok()) {
            return written;
        }
    }
    // Going from 500 to 200 steps trims the histories now, while going from 200 to 500 only
    // changes the limit. The settings and the trimming share one commit, so a failed trimming
    // returns with neither committed.
    if (settings.history_steps < *before) {
        if (Status trimmed = detail::trim_every_history(connection, settings.history_steps);
            !trimmed.ok()) {
            return trimmed;
        }
    }
    return transaction->commit();
}

namespace detail {

// An empty optional means that there is no row, which differs from a row with empty text.
Result<std::optional<std::string>> setting_text(Connection& connection, std::string_view name) {
    Result<std::vector<std::string>> values =
        connection.rows("SELECT value FROM settings WHERE name = ?", {text_parameter(name)},
                        [](const Statement& row) { return std::string(row.text(0)); });
    if (!values.ok()) return std::move(values).error();
    if (values->empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(values->front()));
}

// The fallback stands in for a missing row only. Other stored text, such as "ON" or an empty
// string, is an error.
Result<bool> setting_switch(Connection& connection, std::string_view name, bool fallback) {
    Result<std::optional<std::string>> text = setting_text(connection, name);
    if (!text.ok()) return std::move(text).error();
    if (!*text) return fallback;
    if (**text == "on") return true;
    if (**text == "off") return false;
    return unknown_value_error("settings.value", **text);
}

// write_revision reads the limit through this function too, so stored text that is not a valid
// limit also ends a commit with an error.
Result<std::uint32_t> setting_steps(Connection& connection) {
    Result<std::optional<std::string>> text = setting_text(connection, k_history_steps);
    if (!text.ok()) return std::move(text).error();
    if (!*text) return k_default_history_steps;
    const std::optional<std::uint32_t> steps = parse_steps(**text);
    if (!steps) return unknown_value_error("settings.value", **text);
    return *steps;
}

}  // namespace detail

}  // namespace palomir::catalog
