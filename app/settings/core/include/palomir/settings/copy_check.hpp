#pragma once
// The parameters that go with every update check, and the daily counting of
// installed copies: every check carries the installation text, the system's
// major version, the chip and the language; the first answered check of a
// day also carries the day and, once in an installation's life, whether it
// is new. Kept under "updates.first" and "updates.countedDay". GUI thread.
#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "palomir/client/preference_store.hpp"
#include "palomir/settings/usage_records.hpp"

namespace palomir::settings {

class CopyCheck {
  public:
    using Pair = std::pair<QString, QString>;

    // Writes "known" or "new" under "updates.first" when no text is there.
    CopyCheck(client::PreferenceStore& preferences, QString installed, bool known,
              UsageEnvironment environment);
    static CopyCheck standard(client::PreferenceStore& preferences, QString installed, bool known);

    // The day has not been counted yet.
    bool isDue(const QString& day) const;
    // The pairs of one check; a due day's pairs wait for commit().
    std::vector<Pair> queryItems(const QString& day);
    // Records the waiting day (and the first-run mark) when answered.
    void commit(bool answered);

  private:
    struct Named {
        QString day;
        std::optional<QString> first;
    };
    client::PreferenceStore& preferences_;
    QString installed_;
    UsageEnvironment environment_;
    std::optional<Named> named_;
};

}  // namespace palomir::settings
