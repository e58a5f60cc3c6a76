#pragma once

// A text to show, named by its string table's module and its key, and
// resolved only when it is drawn. Plain data; any thread.

#include <QString>

namespace palomir::client {

struct LocalizedText {
    // The module table, for example "PalomirClient".
    QString module;
    // The key, which is also what is shown when no table holds it.
    QString key;

    // The text in this run's language (Strings::launch()).
    QString resolved() const;

    friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
};

}  // namespace palomir::client
