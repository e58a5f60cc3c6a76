#pragma once

// Who has a catalog open: the program that serves the catalog's socket, as the
// discovery file inside the catalog names it. Read when the catalog cannot be
// opened because another program holds it, so that the person is told which.

#include <QString>
#include <cstdint>
#include <optional>

namespace palomir::client {

struct CatalogHolder {
    std::int64_t pid = 0;
    // The program's name as the system knows it ("palomir" for the
    // command-line helper); empty when it cannot be read.
    QString name;
};

// The running program that serves the catalog at `package`; none when the
// catalog has no readable discovery file or the process it names has ended.
std::optional<CatalogHolder> catalogHolder(const QString& package);

}  // namespace palomir::client
