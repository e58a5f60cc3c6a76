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

// Every key of the settings table that the update card, the Updates tab, the
// settings window and its buttons show.
inline constexpr const char* kUpdateTextKeys[] = {"settings.display",
                                                  "settings.library",
                                                  "settings.models",
                                                  "settings.agents",
                                                  "settings.storage",
                                                  "settings.privacy",
                                                  "settings.updates",
                                                  "settings.backdrop.help %@",
                                                  "settings.open",
                                                  "settings.open.update",
                                                  "update.card.title",
                                                  "update.card.versions %@ %@",
                                                  "update.card.notes",
                                                  "update.downloading",
                                                  "update.installing",
                                                  "update.quitBlocked",
                                                  "update.cancel",
                                                  "update.relaunchNow",
                                                  "update.skip",
                                                  "update.later",
                                                  "update.install",
                                                  "update.download",
                                                  "update.close",
                                                  "update.ready %@",
                                                  "settings.updates.version %@",
                                                  "settings.updates.checking",
                                                  "settings.updates.upToDate",
                                                  "settings.updates.systemTooOld",
                                                  "settings.updates.failed",
                                                  "settings.updates.available %@",
                                                  "settings.updates.lastCheck %@",
                                                  "settings.updates.check",
                                                  "settings.updates.automatic",
                                                  "settings.updates.automatic.note",
                                                  "settings.updates.dot",
                                                  "settings.updates.daily",
                                                  "settings.updates.development",
                                                  "settings.updates.unavailable"};

// "update.download" for a release with a page, else "update.relaunchNow"
// when ready, else "update.install".
QString primaryActionKey(const UpdateModel::Release& release, const UpdateModel::Phase& phase);

// The key of the Updates tab's status text by phase (the keys with "%@"
// take the release's version); none when the tab shows no status line.
std::optional<QString> updatesStatusKey(const UpdateModel::Phase& phase,
                                        const std::optional<UpdateModel::Release>& release,
                                        bool isUnavailable);

// Day of the month, abbreviated month, hour (with the day period where the
// locale's clock has twelve hours) and minute, in the locale's order and
// separators, in the system's time zone; no year, weekday or second.
QString lastCheckText(const QDateTime& when, const QLocale& locale);

}  // namespace palomir::settings
