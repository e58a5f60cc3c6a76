/*
 * Builds the query items for an update request and adds the day's count until a request naming
 * that day has been answered. queryItems() remembers what it named, and commit() writes it to the
 * store once the answer is in. An unanswered request leaves the store as it was, so the next one
 * names the same day again.
 */
#include "palomir/settings/copy_check.hpp"

#include <QString>

namespace palomir::settings {
namespace {

const QString kFirstKey = QStringLiteral("updates.first");
const QString kCountedDayKey = QStringLiteral("updates.countedDay");

// A value of another kind is treated like an absent one.
std::optional<QString> textAt(const client::PreferenceStore& preferences, const QString& key) {
    const std::optional<client::PreferenceValue> value = preferences.value(key);
    if (!value || value->get<QString>() == nullptr) return std::nullopt;
    return *value->get<QString>();
}

}  // namespace

CopyCheck::CopyCheck(client::PreferenceStore& preferences, QString installed, bool known,
                     UsageEnvironment environment)
    : preferences_(preferences),
      installed_(std::move(installed)),
      environment_(std::move(environment)) {
    // Decided once: when a text is already stored, a later start with another value of known
    // changes nothing.
    if (!textAt(preferences_, kFirstKey)) {
        preferences_.set(
            client::PreferenceValue(known ? QStringLiteral("known") : QStringLiteral("new")),
            kFirstKey);
    }
}

CopyCheck CopyCheck::standard(client::PreferenceStore& preferences, QString installed, bool known) {
    return CopyCheck(preferences, std::move(installed), known, UsageEnvironment::current());
}

bool CopyCheck::isDue(const QString& day) const {
    // An absent day compares unequal to any text, so a copy that was never counted is due.
    return textAt(preferences_, kCountedDayKey) != day;
}

std::vector<CopyCheck::Pair> CopyCheck::queryItems(const QString& day) {
    // Forgets an earlier request, so that a commit after a request without a day writes nothing.
    named_.reset();
    std::vector<Pair> items{
        {QStringLiteral("installed"), installed_},
        {QStringLiteral("system"), environment_.system.section(u'.', 0, 0)},
        {QStringLiteral("chip"), environment_.chip},
        {QStringLiteral("language"), environment_.language},
    };
    if (!isDue(day)) return items;
    items.emplace_back(QStringLiteral("day"), day);
    std::optional<QString> first = textAt(preferences_, kFirstKey);
    // The first use was reported already. A new copy sends its day with first=new; after an
    // answered commit, the next day's request carries the day alone.
    if (first == QStringLiteral("counted")) first.reset();
    if (first) items.emplace_back(QStringLiteral("first"), *first);
    named_ = Named{day, first};
    return items;
}

void CopyCheck::commit(bool answered) {
    if (!named_) return;
    const Named named = *named_;
    // Cleared whatever the answer was, so a second commit has no effect.
    named_.reset();
    if (!answered) return;
    preferences_.set(client::PreferenceValue(named.day), kCountedDayKey);
    if (named.first)
        preferences_.set(client::PreferenceValue(QStringLiteral("counted")), kFirstKey);
}

}  // namespace palomir::settings
