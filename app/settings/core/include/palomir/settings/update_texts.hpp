#pragma once
// The texts the update card and the Updates tab choose from the update
// model: the primary button's key, the tab's status line and the date of the
// last check in a locale's own form. Pure functions: any thread.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

#include "palomir/settings/update_model.hpp"

namespace palomir::settings {

// "update.download" for a release with a page, else "update.relaunchNow"
// when ready, else "update.install".
QString primaryActionKey(const UpdateModel::Release& release, const UpdateModel::Phase& phase);

// The key of the Updates tab's status text by phase (the keys with "%@"
// take the release's version); none when the tab shows no status line.
std::optional<QString> updatesStatusKey(const UpdateModel::Phase& phase,
                                        const std::optional<UpdateModel::Release>& release, bool isUnavailable);

// Day of the month, abbreviated month, hour (with the day period where the
// locale's clock has twelve hours) and minute, in the locale's order and
// separators, in the system's time zone; no year, weekday or second.
QString lastCheckText(const QDateTime& when, const QLocale& locale);

}  // namespace palomir::settings
