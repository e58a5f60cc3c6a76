/*
 * Counts the app's use per day while sharing is on, seals each finished day and sends the sealed
 * reports in batches. The run loop wakes at each interval, asks the backend for its figures, and
 * calls tick, save and, on some rounds, sendPending, in that order, so a new envelope is stored
 * before it is posted. State changes replace state_ as a whole and are announced by signal. The
 * sharing choice is checked again after each wait, since it can change in between.
 */
#include "palomir/settings/usage_statistics.hpp"

#include <QPointer>
#include <algorithm>

#include "palomir/client/service_clients.hpp"
#include "palomir/settings/usage_activity.hpp"
#include "palomir/settings/usage_state_store.hpp"

namespace palomir::settings {

UsageStatistics::UsageStatistics(client::PreferenceStore& preferences, client::Clock& clock,
                                 const std::optional<QUrl>& endpoint, std::optional<QString> key,
                                 Options options)
    : preferences_(preferences),
      clock_(clock),
      options_(std::move(options)),
      activity_(std::make_unique<UsageActivity>(clock, options_.applicationActive)) {
    // The defaults must be in place before the state is restored, because a fresh state already
    // calls now().
    if (!options_.now) options_.now = [] { return QDateTime::currentDateTime(); };
    if (!options_.environment) options_.environment = [] { return UsageEnvironment::current(); };
    if (key) seal_ = UsageSeal::fromKeyText(*key);
    // Without a seal there is nothing to send, so no sender either.
    if (seal_ && endpoint) {
        sender_ = options_.sender ? UsageSender::make(endpoint, *options_.sender)
                                  : UsageSender::make(endpoint);
    }
    // A stored state that does not decode is replaced by a fresh one at once.
    if (std::optional<UsageState> restored = restoreUsageState(preferences)) {
        state_ = std::move(*restored);
    } else {
        state_ = UsageState::fresh(options_.now());
        save();
    }
    // Recording follows the restored choice from the start, not only after the next call of
    // setSharing.
    tally_->setRecording(state_.sharing == UsageSharing::shared);
}

UsageStatistics::~UsageStatistics() = default;

void UsageStatistics::setSharing(UsageSharing sharing) {
    const UsageSharing before = state_.sharing;
    UsageState next = state_;
    next.sharing = sharing;
    // Nothing counted and nothing sealed survives a refusal.
    if (sharing != UsageSharing::shared) {
        // This also drops the unfinished day, so sharing again later starts from zero counts.
        next.day.reset();
        next.pending.clear();
    }
    tally_->setRecording(sharing == UsageSharing::shared);
    setState(std::move(next));
    save();
    if (before != sharing) emit sharingChanged();
}

void UsageStatistics::setState(UsageState state) {
    if (state == state_) return;
    state_ = std::move(state);
    emit stateChanged();
}

void UsageStatistics::save() { saveUsageState(preferences_, state_); }

bool UsageStatistics::inUse() const { return activity_->inUse(); }

client::Task<> UsageStatistics::run(std::shared_ptr<client::PalomirHost> host) {
    // The object may be destroyed while the coroutine is suspended, so self is tested after every
    // co_await, before any member is touched.
    QPointer<UsageStatistics> self(this);
    int ticks = 0;
    for (;;) {
        const client::Status slept = co_await clock_.sleep(kTickInterval);
        if (!slept.ok() || !self) co_return;
        // Not shared: no backend calls, and the counter waits.
        if (state_.sharing != UsageSharing::shared) continue;

        std::optional<std::int64_t> connections;
        client::Result<palomir::v1::GetInfoResponse> info =
            co_await client::SystemServiceClient(host).getInfo(palomir::v1::GetInfoRequest());
        if (!self) co_return;
        if (info.ok()) connections = info->socket_connections();
        std::optional<std::int64_t> photos;
        // The catalog's own count (virtual copies left out); a call the
        // tally ignores, so the loop never counts itself as use.
        client::Result<palomir::v1::GetCatalogInfoResponse> catalog =
            co_await client::CatalogServiceClient(host).getCatalogInfo(
                palomir::v1::GetCatalogInfoRequest());
        if (!self) co_return;
        // No open catalog counts as 0 photos, while a failed call leaves photos empty; the report
        // shows "0" for the first and "?" for the second if the day has no earlier count.
        if (catalog.ok()) photos = catalog->has_catalog() ? catalog->catalog().photo_count() : 0;

        tick(connections, photos);
        save();
        // ticks starts at 0, so the first shared round sends at once, which picks up envelopes
        // left from an earlier run. Rounds skipped for lack of sharing do not advance it.
        if (ticks % kTicksBetweenSends == 0) sendPending();
        ++ticks;
    }
}

void UsageStatistics::tick(std::optional<std::int64_t> connections,
                           std::optional<std::int64_t> photos) {
    const QString today = currentDayText(options_.now());
    // Taken before the sharing check below, so counts collected before a refusal are dropped with
    // the return.
    const UsageTally::Counts taken = tally_->take();
    const bool active = inUse();
    const UsageEnvironment environment = options_.environment();
    // The choice may have changed while the backend answered.
    if (state_.sharing != UsageSharing::shared) return;

    UsageState next = state_;
    // A day is closed by the first tick that sees another date, in either direction, not at
    // midnight itself.
    if (next.day && next.day->date != today) {
        const UsageDay& day = *next.day;
        // A day without a minute or a use makes no report.
        if (day.minutes > 0 || !day.uses.empty()) {
            const std::optional<UsageEnvelope> envelope =
                seal_ ? seal_->seal(UsageReport::of(day, next.firstMonth)) : std::nullopt;
            if (envelope) {
                next.pending.push_back(*envelope);
                if (next.pending.size() > kMaxPending) {
                    // Keeps the newest envelopes: with a limit of 3, the queue a, b, c, d becomes
                    // b, c, d.
                    next.pending.erase(
                        next.pending.begin(),
                        next.pending.end() - static_cast<std::ptrdiff_t>(kMaxPending));
                }
            }
        }
        // The old day ends here whether or not an envelope was made; its counts must not run into
        // the new date.
        next.day.reset();
    }
    if (!next.day) next.day = UsageDay{today, 0, 0, std::nullopt, {}, std::nullopt};
    UsageDay& day = *next.day;
    for (const auto& [name, count] : taken) {
        const QString key = QString::fromStdString(name);
        const auto found = day.uses.find(key);
        if (found != day.uses.end()) {
            found->second += count;
        } else if (day.uses.size() < UsageTally::kNameLimit) {
            day.uses.emplace(key, count);
        }
    }
    if (active) day.minutes = std::min(day.minutes + 1, kMaxMinutes);
    // The day keeps its highest reading, not a sum: 3, 5, 2 gives 5. A failed call counts as 0 and
    // so changes nothing. Photos, in contrast, keep the latest known count.
    day.connections = std::max(day.connections, connections.value_or(0));
    if (photos) day.photos = photos;
    day.environment = environment;
    state_ = std::move(next);
    // Every minute is announced, equal or not.
    emit stateChanged();
}

void UsageStatistics::sendPending() {
    if (!sender_ || state_.pending.empty() || state_.sharing != UsageSharing::shared) return;
    // A copy, because state_ can change while the post is under way and the answer must be matched
    // against what was actually sent.
    std::vector<UsageEnvelope> batch = state_.pending;
    sender_->send(batch, this, [this, batch](bool delivered) {
        // Undelivered envelopes simply stay pending and go out again with a later batch.
        if (!delivered) return;
        // Envelopes added meanwhile stay; after a refusal there are none.
        UsageState next = state_;
        // Matching is by value, not position, since tick may have appended or dropped envelopes
        // meanwhile.
        std::erase_if(next.pending, [&batch](const UsageEnvelope& envelope) {
            return std::find(batch.begin(), batch.end(), envelope) != batch.end();
        });
        state_ = std::move(next);
        emit stateChanged();
        save();
    });
}

}  // namespace palomir::settings
