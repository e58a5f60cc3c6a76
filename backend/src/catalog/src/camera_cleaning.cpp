/*
 * Reads the distinct camera names, collects those that cleaning would change together with their
 * new text, and then updates the assets in one transaction.
 */
#include "src/camera_cleaning.hpp"

#include <string>
#include <utility>
#include <vector>

#include "palomir/io/camera_names.hpp"

namespace palomir::catalog::detail {

Status clean_camera_names(Connection& connection) {
    // A few distinct names even in a large catalog.
    Result<std::vector<std::string>> names =
        connection.rows("SELECT DISTINCT camera FROM assets WHERE camera IS NOT NULL", {},
                        [](const Statement& row) { return std::string(row.text(0)); });
    if (!names.ok()) return std::move(names).error();
    std::vector<std::pair<std::string, std::string>> changes;
    for (std::string& name : *names) {
        std::string clean = io::cleaned_camera_text(name);
        // The comparison comes before either string is moved. The old text is kept beside the new
        // one because the update finds its assets by it.
        if (clean != name) changes.emplace_back(std::move(name), std::move(clean));
    }
    if (changes.empty()) return {};
    Result<Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    // One update covers all assets that share the name. A failure returns before the commit.
    for (const auto& [name, clean] : changes) {
        if (Status changed = connection.run("UPDATE assets SET camera = ? WHERE camera = ?",
                                            {std::string_view(clean), std::string_view(name)});
            !changed.ok()) {
            return changed;
        }
    }
    return transaction->commit();
}

}  // namespace palomir::catalog::detail
