/*
 * Turns the state of an update into text keys and formats the time of the last check. The key
 * functions depend only on their arguments, and updatesStatusKey returns nothing when there is no
 * status to show. lastCheckText uses ICU for a locale's own pattern and falls back to Qt's short
 * format when ICU fails.
 */
#include "palomir/settings/update_texts.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace palomir::settings {

using Kind = UpdateModel::Phase::Kind;

QString primaryActionKey(const UpdateModel::Release& release, const UpdateModel::Phase& phase) {
    // The page outranks the phase: such a release gives the download key even when the phase is
    // ready.
    if (release.page) return QStringLiteral("update.download");
    if (phase.kind == Kind::ready) return QStringLiteral("update.relaunchNow");
    return QStringLiteral("update.install");
}

std::optional<QString> updatesStatusKey(const UpdateModel::Phase& phase,
                                        const std::optional<UpdateModel::Release>& release,
                                        bool isUnavailable) {
    switch (phase.kind) {
        case Kind::idle:
            return std::nullopt;
        case Kind::checking:
            return QStringLiteral("settings.updates.checking");
        case Kind::upToDate:
            return QStringLiteral("settings.updates.upToDate");
        case Kind::systemTooOld:
            return QStringLiteral("settings.updates.systemTooOld");
        case Kind::available:
        case Kind::downloading:
        case Kind::installing:
        case Kind::quitBlocked:
            // The key carries a "%@" placeholder, and without a release there is nothing to put
            // there, so no status is given.
            if (!release) return std::nullopt;
            return QStringLiteral("settings.updates.available %@");
        case Kind::ready:
            if (!release) return std::nullopt;
            return QStringLiteral("update.ready %@");
        case Kind::failed:
            if (isUnavailable) return std::nullopt;
            return QStringLiteral("settings.updates.failed");
    }
    return std::nullopt;
}

QString lastCheckText(const QDateTime& when, const QLocale& locale) {
    // Day, abbreviated month, the locale's hour cycle (with its day period)
    // and minutes: the skeleton leaves order and separators to the locale.
    static constexpr char16_t skeleton[] = u"dMMMjmm";
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.name().toStdString().c_str());
    // The calendar brings the host's time zone, detected on each call. Only the instant of `when`
    // is used below, so a zone stored in it does not affect the text.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::detectHostTimeZone(), where, status));
    if (U_FAILURE(status) || calendar == nullptr)
        return locale.toString(when, QLocale::ShortFormat);
    // The format adopts the calendar, hence release(); leaving it in the unique_ptr would delete
    // it twice.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createInstanceForSkeleton(
        calendar.release(), icu::UnicodeString(skeleton), where, status));
    if (U_FAILURE(status) || format == nullptr) return locale.toString(when, QLocale::ShortFormat);
    icu::UnicodeString text;
    format->format(double(when.toMSecsSinceEpoch()), text);
    // The buffer need not end in a null, so the length is passed. QString copies the UTF-16 units
    // before `text` is destroyed.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace palomir::settings
