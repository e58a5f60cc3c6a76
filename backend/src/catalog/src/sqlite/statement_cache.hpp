#pragma once

// The compiled statements a connection keeps between uses, so that a text run
// again (once per imported file, say) is not parsed and planned again.
//
// A statement is taken out while in use and given back when its Statement is
// destroyed, reset and without bindings; while it is out, a second use of
// the same text compiles a statement of its own. At most `capacity` texts are
// kept: giving back one more finalizes the one used longest ago. Owned by one
// Connection and used on its thread; destroyed before the connection closes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3_stmt;

namespace palomir::catalog::detail {

class StatementCache {
  public:
    explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    // Finalizes every statement it holds.
    ~StatementCache();

    // The kept statement of `sql`, now out of the cache; null when none is kept.
    sqlite3_stmt* take(std::string_view sql);
    // Resets `statement` and keeps it as the statement of `sql`, or finalizes
    // it when one for the text is kept already.
    void give_back(std::string sql, sqlite3_stmt* statement);

  private:
    struct Kept {
        sqlite3_stmt* statement = nullptr;
        std::uint64_t last_use = 0;
    };

    std::size_t capacity_;
    std::uint64_t uses_ = 0;
    std::unordered_map<std::string, Kept> kept_;
};

}  // namespace palomir::catalog::detail
