/*
 * Keeps idle compiled statements by SQL text: take hands ownership to the caller, and give_back
 * accepts it again, so a handle in the map is never in use elsewhere.
 */
#include "src/sqlite/statement_cache.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace palomir::catalog::detail {

StatementCache::~StatementCache() {
    for (auto& [sql, kept] : kept_) sqlite3_finalize(kept.statement);
}

sqlite3_stmt* StatementCache::take(std::string_view sql) {
    const auto found = kept_.find(std::string(sql));
    if (found == kept_.end()) return nullptr;
    sqlite3_stmt* statement = found->second.statement;
    kept_.erase(found);
    return statement;
}

void StatementCache::give_back(std::string sql, sqlite3_stmt* statement) {
    // The result of reset repeats the last step's, which was reported then.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // Happens when two statements of one text were out together. Checked before the capacity, so a
    // duplicate evicts nothing.
    if (kept_.contains(sql)) {
        sqlite3_finalize(statement);
        return;
    }
    // With capacity 2, A is given back at use 1 and B at 2; A is taken and returned at 3. Giving
    // back C then evicts B, since 2 < 3.
    if (kept_.size() >= capacity_) {
        const auto oldest = std::min_element(
            kept_.begin(), kept_.end(),
            [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; });
        sqlite3_finalize(oldest->second.statement);
        kept_.erase(oldest);
    }
    kept_.emplace(std::move(sql), Kept{statement, ++uses_});
}

}  // namespace palomir::catalog::detail
