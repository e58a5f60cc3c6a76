/*
 * Passes the updater's callbacks to the update model as phases, and the user's decisions back to
 * the updater. Replies and actions that must wait are kept in slots, and the driver methods take
 * them out when a button is pressed. updateFound() fills the reply slot, answer() empties it, and
 * proceed() picks whichever slot applies or starts a new check. Beside this, a coroutine wakes at
 * intervals and asks for a background check when one is due. The constructor must have the daily
 * check ready before it starts the updater, because callbacks read it.
 */
#include "palomir/shell/software_updates.hpp"

#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace palomir::shell {
namespace {

using settings::FoundChoice;

const QString kSkipKey = QStringLiteral("updates.skipsWhenFound");

// Takes a pending reply or action out, so that it is used at most once.
template <typename F>
F take(F& slot) {
    F taken = std::move(slot);
    // Emptied explicitly, because a moved-from std::function may still hold something.
    slot = nullptr;
    return taken;
}

}  // namespace

bool isCountableOutcome(const std::optional<settings::UpdaterError>& error) {
    if (!error) return true;
    // An error from another domain, such as a network failure, does not count even if its code is
    // above 1000.
    return error->domain == QLatin1String(settings::kUpdaterErrorDomain) && error->code >= 1000 &&
           error->code != settings::updater_codes::kUnreadableFeed;
}

settings::UpdateModel::Release releaseOf(const settings::FoundItem& item) {
    QString notes = item.description.value_or(QString());
    if (item.descriptionFormat != QStringLiteral("plain-text")) {
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        // Tags go before the entities are unescaped, so "&lt;b&gt;" survives as the visible text
        // "<b>" and is not removed as a tag.
        notes.remove(tag);
        // The ampersand last, so that twice-escaped text is unescaped once.
        notes.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        notes.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        notes.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        notes.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
        notes.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    settings::UpdateModel::Release release;
    release.version = item.displayVersion;
    release.notes = notes.trimmed();
    // A page marks a release that is shown but not installed: updateFound() and proceed() both
    // branch on it.
    if (item.isInformationOnly && item.informationPage) release.page = item.informationPage;
    return release;
}

SoftwareUpdates::SoftwareUpdates(settings::UpdateModel& model, QUrl feed, QString installed,
                                 const settings::UpdaterFactory& makeUpdater,
                                 Surroundings surroundings)
    : model_(model),
      feed_(std::move(feed)),
      preferences_(surroundings.preferences),
      clock_(surroundings.clock),
      opener_(surroundings.opener),
      date_(surroundings.date ? std::move(surroundings.date)
                              : DateSource([] { return QDateTime::currentDateTime(); })) {
    // The factory receives this object while the constructor still runs. The reply slots and flags
    // already exist, but check_ is empty, so feedParameters() would give an empty list at this
    // point.
    std::unique_ptr<settings::Updater> updater = makeUpdater ? makeUpdater(*this, feed_) : nullptr;
    if (updater) updater->setChecksAutomatically(true);
    // Read before start(), so a check that starting sets off cannot change the answer.
    const bool known = updater && updater->lastCheckDate().has_value();
    // Must come before start(): a cycle that runs during it needs check_ for its parameters and
    // for the commit at its end.
    check_.emplace(preferences_, std::move(installed), known,
                   surroundings.environment ? *surroundings.environment
                                            : settings::UsageEnvironment::current());
    // On failure the local updater is destroyed on return and updater_ stays null, so the gate is
    // not started and the driver methods that need an updater do nothing.
    if (!updater || !updater->start()) {
        model_.markUnavailable();
        return;
    }
    updater_ = std::move(updater);
    model_.attach(this, updater_->lastCheckDate());
    scope_.start(runGate());
}

SoftwareUpdates::~SoftwareUpdates() = default;

client::Task<> SoftwareUpdates::runGate() {
    client::Status first = co_await clock_.sleep(kFirstGate);
    if (!first.ok()) co_return;
    // Only cancellation ends a wait early, and the scope cancels only when
    // the glue goes.
    for (;;) {
        checkIfDue();
        client::Status waited = co_await clock_.sleep(kGateInterval);
        if (!waited.ok()) co_return;
    }
}

void SoftwareUpdates::checkIfDue() {
    const QDateTime now = date_();
    const QString today = settings::currentDayText(now);
    if (!updater_ || !check_) return;
    if (!check_->isDue(today)) return;
    // Leaves before lastAsked_ is set, so a busy updater costs one gate interval and not the full
    // hour.
    if (updater_->isBusy()) return;
    // After a request at 09:00, the wake-ups at 09:15, 09:30 and 09:45 are turned away, and one at
    // 10:00 or later passes. The wait holds within one day: after a request at 23:50, a wake-up at
    // 00:05 may ask at once.
    if (lastAsked_ && settings::currentDayText(*lastAsked_) == today &&
        lastAsked_->secsTo(now) < kRetryAfter.count()) {
        return;
    }
    // Records the request, not its success, so a failed check is also followed by the wait.
    lastAsked_ = now;
    updater_->checkInBackground();
}

void SoftwareUpdates::answer(FoundChoice choice) {
    // The slot is empty before the reply runs, so a new question raised from inside the reply is
    // stored and not lost. Without a pending question nothing happens.
    if (auto reply = take(choice_)) reply(choice);
}

// --- UpdateDriver -------------------------------------------------------------

void SoftwareUpdates::checkForUpdates() {
    if (updater_) updater_->checkForUpdates();
}

void SoftwareUpdates::proceed() {
    const std::optional<settings::UpdateModel::Release>& release = model_.release();
    if (release && release->page) {
        // Only an https page is opened; the offer closes either way.
        opener_.openPage(*release->page);
        answer(FoundChoice::dismiss);
        return;
    }
    // The order matters: a blocked quit comes before an install kept by willInstallOnQuit(), and
    // both come before the reply to an open offer.
    if (auto retry = take(retryQuit_)) {
        retry();
        return;
    }
    if (auto install = take(installNow_)) {
        install();
        return;
    }
    if (choice_) {
        answer(FoundChoice::install);
        return;
    }
    // Set before the check, so that updateFound() can answer install without a second press. The
    // callbacks that end a check clear it.
    installsWhenFound_ = true;
    if (updater_) updater_->checkForUpdates();
}

void SoftwareUpdates::cancelDownload() {
    if (auto stop = take(stopDownload_)) stop();
}

void SoftwareUpdates::later() { answer(FoundChoice::dismiss); }

void SoftwareUpdates::skip() {
    if (choice_) {
        answer(FoundChoice::skip);
        return;
    }
    // With no question open, the wish is stored for the next find. If build 120 is stored, a
    // background find of 120 is skipped, while 121 is offered.
    if (foundBuild_) preferences_.set(client::PreferenceValue(*foundBuild_), kSkipKey);
}

bool SoftwareUpdates::installsAutomatically() const {
    return updater_ && updater_->downloadsAutomatically();
}

void SoftwareUpdates::setInstallsAutomatically(bool installs) {
    if (updater_) updater_->setDownloadsAutomatically(installs);
}

// --- The updater's user ------------------------------------------------------------

void SoftwareUpdates::requestPermission(std::function<void(settings::UpdatePermission)> reply) {
    settings::UpdatePermission permission;
    permission.automaticChecks = true;
    permission.sendsSystemProfile = false;
    if (reply) reply(permission);
}

void SoftwareUpdates::userCheckStarted(settings::UpdateAction) { model_.beginChecking(); }

void SoftwareUpdates::updateFound(const settings::FoundItem& item,
                                  const settings::FoundState& state,
                                  std::function<void(FoundChoice)> reply) {
    choice_ = std::move(reply);
    foundBuild_ = item.versionText;
    const std::optional<client::PreferenceValue> stored = preferences_.value(kSkipKey);
    if (stored) {
        // Removed whether or not it matches, so a stored wish serves for one find. A check the
        // user started shows the release even when the build matches.
        preferences_.removeValue(kSkipKey);
        const QString* skipped = stored->get<QString>();
        if (skipped && *skipped == item.versionText && !state.userInitiated) {
            installsWhenFound_ = false;
            answer(FoundChoice::skip);
            return;
        }
    }
    settings::UpdateModel::Release release = releaseOf(item);
    // The reply stays in choice_, so the install goes on when the user calls proceed().
    if (state.installing) {
        installsWhenFound_ = false;
        model_.markReady(std::move(release));
        return;
    }
    // Worked out before the release is moved into the model.
    const bool installable = !release.page.has_value();
    model_.offer(std::move(release), !state.userInitiated);
    if (installsWhenFound_) {
        // Cleared before answering, since the reply may call back into this object. A release with
        // a page stays an open offer.
        installsWhenFound_ = false;
        if (installable) answer(FoundChoice::install);
    }
}

// Notes downloaded apart from the item are not used; the model's notes come from the item's
// description through releaseOf().
void SoftwareUpdates::releaseNotesDownloaded(const QByteArray&) {}

void SoftwareUpdates::releaseNotesFailed(const settings::UpdaterError&) {}

void SoftwareUpdates::noUpdateFound(const settings::UpdaterError& error,
                                    settings::UpdateAction acknowledge) {
    installsWhenFound_ = false;
    if (error.noUpdateReason == settings::kSystemTooOldReason) {
        model_.finishSystemTooOld();
    } else {
        model_.finishUpToDate();
    }
    if (acknowledge) acknowledge();
}

void SoftwareUpdates::updaterFailed(const settings::UpdaterError&,
                                    settings::UpdateAction acknowledge) {
    installsWhenFound_ = false;
    // The reply is dropped unanswered, so a later button press cannot answer a failed session.
    choice_ = nullptr;
    model_.fail();
    if (acknowledge) acknowledge();
}

void SoftwareUpdates::downloadStarted(settings::UpdateAction cancel) {
    stopDownload_ = std::move(cancel);
    // Both counts start again, or a second download would add to the first one's bytes.
    expectedBytes_ = 0;
    receivedBytes_ = 0;
    model_.setDownloadProgress(std::nullopt);
}

void SoftwareUpdates::downloadLengthKnown(std::uint64_t expected) { expectedBytes_ = expected; }

void SoftwareUpdates::downloadReceived(std::uint64_t length) {
    // Each length is a new piece, not a total: with 200 expected, pieces of 50 and 100 give 0.25
    // and then 0.75. With no known length the fraction stays empty, and bytes beyond the expected
    // count are capped at 1.
    receivedBytes_ += length;
    std::optional<double> fraction;
    if (expectedBytes_ != 0) {
        fraction = std::min(
            1.0, static_cast<double>(receivedBytes_) / static_cast<double>(expectedBytes_));
    }
    model_.setDownloadProgress(fraction);
}

void SoftwareUpdates::extractionStarted() {
    // From here on cancelDownload() has nothing to call.
    stopDownload_ = nullptr;
    model_.beginInstalling();
}

void SoftwareUpdates::extractionProgress(double) {}

void SoftwareUpdates::readyToInstall(std::function<void(FoundChoice)> reply) {
    // Answered at once, with no further question to the user at this stage.
    if (reply) reply(FoundChoice::install);
}

void SoftwareUpdates::installing(bool terminated, settings::UpdateAction retryQuit) {
    if (terminated) {
        model_.beginInstalling();
        return;
    }
    // Kept for proceed(), which runs it when the user tries again.
    retryQuit_ = std::move(retryQuit);
    model_.blockQuit();
}

void SoftwareUpdates::installedAndRelaunched(bool, settings::UpdateAction acknowledge) {
    if (acknowledge) acknowledge();
}

void SoftwareUpdates::bringToFront() { model_.setPresentsCard(model_.release().has_value()); }

void SoftwareUpdates::dismissInstallation() {
    // Clears what belonged to the session, so no button reaches an old reply. installNow_ is left
    // alone and remains usable by proceed().
    choice_ = nullptr;
    stopDownload_ = nullptr;
    retryQuit_ = nullptr;
    model_.settlePhase();
}

QString SoftwareUpdates::feedAddress() { return feed_.toString(QUrl::FullyEncoded); }

std::vector<settings::FeedParameter> SoftwareUpdates::feedParameters(bool) {
    std::vector<settings::FeedParameter> parameters;
    if (!check_) return parameters;
    for (const auto& [name, value] : check_->queryItems(settings::currentDayText(date_()))) {
        parameters.push_back(settings::FeedParameter{name, value, name, value});
    }
    return parameters;
}

void SoftwareUpdates::cycleFinished(const std::optional<settings::UpdaterError>& error) {
    installsWhenFound_ = false;
    if (check_) check_->commit(isCountableOutcome(error));
    model_.setLastCheck(updater_ ? updater_->lastCheckDate() : std::nullopt);
}

bool SoftwareUpdates::willInstallOnQuit(const settings::FoundItem& item,
                                        settings::UpdateAction installNow) {
    // Held until proceed() takes it, while the model shows the release as ready.
    installNow_ = std::move(installNow);
    model_.markReady(releaseOf(item));
    return true;
}

}  // namespace palomir::shell
