/*
 * Holds the profiles and lenses last listed by the backend and passes on requests to import,
 * preview, assign and delete. Imports, deletions and assignments end in refresh(), which fetches
 * both lists anew instead of editing them in place. Deletions and assignments may go on as backend
 * jobs: follow() records the id from the answer, and handle(), fed by the event stream through
 * listen(), sees the job end and starts another refresh. Answer and event can come in either
 * order, so working_ and finished_ together match them up.
 */
#include "palomir/client/lens_profiles_model.hpp"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <map>
#include <utility>

#include "message_lists.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/stream_reading.hpp"

namespace palomir::client {

namespace {

// The size test refuses a bare ".lcp": "a.lcp" has five characters and passes, ".lcp" has four and
// does not.
bool isProfileName(const QString& name) {
    return name.endsWith(QStringLiteral(".lcp"), Qt::CaseInsensitive) && name.size() > 4;
}

// Depth first, links never followed, names starting with "." left out.
void walk(const QString& folder, std::vector<QString>& found) {
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(u'.')) continue;
        // A link to a folder falls through to the name test instead of being entered, so a link
        // pointing back up the tree cannot make the recursion endless.
        if (entry.isDir() && !entry.isSymLink()) {
            walk(entry.filePath(), found);
        } else if (isProfileName(entry.fileName())) {
            found.push_back(entry.filePath());
        }
    }
}

}  // namespace

LensProfilesModel::LensProfilesModel(std::shared_ptr<PalomirHost> host, EventHub& events)
    : host_(std::move(host)) {
    // start() runs listen() on a later turn, so the stream is taken here, before any event can
    // slip by in between. Nothing is listed yet: both lists stay empty until a refresh.
    Stream<palomir::v1::Event> stream = events.events();
    listening_ = scope_.start(listen(std::move(stream)));
}

LensProfilesModel::~LensProfilesModel() = default;

// Passing nullopt clears the failure. The requests below call this only with errors, so a later
// success leaves an earlier failure standing.
void LensProfilesModel::setFailure(std::optional<PalomirError> failure) {
    assert(QThread::currentThread() == thread());
    if (failure == failure_) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

// Profiles come first, then lenses, each applied as it arrives. If the first listing fails, the
// lenses are not asked for and both lists stay as they were; if the second fails, the new profiles
// are kept.
Task<> LensProfilesModel::refresh() {
    const LensProfileServiceClient client(host_);
    const palomir::v1::ListLensProfilesRequest listProfiles;
    Result<palomir::v1::ListLensProfilesResponse> listed =
        co_await client.listLensProfiles(listProfiles);
    if (!listed.ok()) {
        setFailure(listed.error());
        co_return;
    }
    if (!detail::sameMessages(profiles_, listed.value().lens_profiles())) {
        profiles_.assign(listed.value().lens_profiles().begin(),
                         listed.value().lens_profiles().end());
        emit profilesChanged();
    }
    const palomir::v1::ListLensesRequest listLenses;
    Result<palomir::v1::ListLensesResponse> lenses = co_await client.listLenses(listLenses);
    if (!lenses.ok()) {
        setFailure(lenses.error());
        co_return;
    }
    if (!detail::sameMessages(lenses_, lenses.value().lenses())) {
        lenses_.assign(lenses.value().lenses().begin(), lenses.value().lenses().end());
        emit lensesChanged();
    }
}

std::optional<palomir::v1::LensProfile> LensProfilesModel::profile(const std::string& id) const {
    // An unset id reads as an empty string in a message, so without this check an empty id could
    // match a profile that has none.
    if (id.empty()) return std::nullopt;
    for (const palomir::v1::LensProfile& profile : profiles_) {
        if (profile.lens_profile_id() == id) return profile;
    }
    return std::nullopt;
}

std::vector<palomir::v1::LensProfile> LensProfilesModel::profilesForLens(
    const QString& lens) const {
    const QString key = normalizedLensName(lens);
    std::vector<palomir::v1::LensProfile> out;
    // A name of nothing but spaces normalizes to an empty key, which would otherwise match
    // profiles with a blank lens name.
    if (key.isEmpty()) return out;
    for (const palomir::v1::LensProfile& profile : profiles_) {
        const bool names = std::any_of(
            profile.lenses().begin(), profile.lenses().end(), [&](const std::string& named) {
                return normalizedLensName(QString::fromStdString(named)) == key;
            });
        if (names) out.push_back(profile);
    }
    return out;
}

Task<std::vector<palomir::v1::LensProfile>> LensProfilesModel::importProfiles(
    std::vector<QUrl> urls) {
    const std::vector<QUrl> files = lensProfileFiles(urls);
    std::vector<palomir::v1::LensProfile> imported;
    const LensProfileServiceClient client(host_);
    // One file at a time: each answer is awaited before the next request is sent, in the path
    // order lensProfileFiles() gives.
    for (const QUrl& file : files) {
        palomir::v1::ImportLensProfileRequest request;
        request.set_path(file.toLocalFile().toStdString());
        Result<palomir::v1::ImportLensProfileResponse> answer =
            co_await client.importLensProfile(request);
        if (!answer.ok()) {
            // The batch goes on; the last failure is the one left shown.
            setFailure(answer.error());
            continue;
        }
        // An answer without a profile gives the empty profile.
        imported.push_back(answer.value().lens_profile());
    }
    // Runs even when no file was imported. A failure here replaces one left by the imports, while
    // the returned profiles still come from the answers alone.
    co_await refresh();
    co_return imported;
}

Task<> LensProfilesModel::deleteProfile(std::string id) {
    palomir::v1::DeleteLensProfileRequest request;
    request.set_lens_profile_id(id);
    request.set_actor(palomir::v1::ACTOR_USER);
    const LensProfileServiceClient client(host_);
    Result<palomir::v1::DeleteLensProfileResponse> answer =
        co_await client.deleteLensProfile(request);
    if (answer.ok()) {
        // Recorded before the refresh is awaited, since the job may end meanwhile; handle() then
        // finds its id in working_ and starts a second refresh.
        follow(answer.value().job_id());
    } else {
        setFailure(answer.error());
    }
    co_await refresh();
}

Task<std::optional<palomir::v1::PreviewLensProfileResponse>> LensProfilesModel::preview(
    std::string lens, std::string profileID) {
    palomir::v1::PreviewLensProfileRequest request;
    request.set_lens(lens);
    request.set_lens_profile_id(profileID);
    const LensProfileServiceClient client(host_);
    Result<palomir::v1::PreviewLensProfileResponse> answer =
        co_await client.previewLensProfile(request);
    if (!answer.ok()) {
        setFailure(answer.error());
        co_return std::nullopt;
    }
    co_return std::move(answer).value();
}

Task<> LensProfilesModel::assign(std::string lens, std::string profileID, bool replacingOthers) {
    palomir::v1::AssignLensProfileRequest request;
    request.set_lens(lens);
    request.set_lens_profile_id(profileID);
    request.set_replace_other_profiles(replacingOthers);
    request.set_actor(palomir::v1::ACTOR_USER);
    const LensProfileServiceClient client(host_);
    Result<palomir::v1::AssignLensProfileResponse> answer =
        co_await client.assignLensProfile(request);
    if (answer.ok()) {
        follow(answer.value().job_id());
    } else {
        setFailure(answer.error());
    }
    co_await refresh();
}

std::vector<QUrl> LensProfilesModel::lensProfileFiles(const std::vector<QUrl>& urls) {
    std::vector<QString> found;
    for (const QUrl& url : urls) {
        // A URL that is not a local file gives an empty path, which is neither a folder nor a
        // profile name, so it drops out.
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            walk(path, found);
        } else if (isProfileName(info.fileName())) {
            found.push_back(path);
        }
    }
    // Keyed by the clean path's UTF-8 bytes: code-point order, which UTF-16
    // comparison does not give above U+FFFF.
    std::map<std::string, QString> unique;
    for (const QString& path : found) {
        // Makes different spellings of a path equal, so "/a/x/../b.lcp" and "/a/b.lcp" are
        // imported once, as is a file given both by itself and through its folder.
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        unique.emplace(clean.toStdString(), clean);
    }
    std::vector<QUrl> out;
    out.reserve(unique.size());
    for (const auto& [bytes, clean] : unique) out.push_back(QUrl::fromLocalFile(clean));
    return out;
}

// "RF 50mm F1.8" and "rf50mm f1.8" both become "rf50mmf1.8", so case and spacing do not keep a
// lens from its profile.
QString LensProfilesModel::normalizedLensName(const QString& name) {
    QString lower = name.toLower();
    lower.removeIf([](QChar c) { return c.isSpace(); });
    return lower;
}

Task<> LensProfilesModel::listen(Stream<palomir::v1::Event> stream) {
    co_await readEach(stream, [this](const palomir::v1::Event& event) {
        if (event.payload_case() != palomir::v1::Event::kJobUpdated) return;
        handle(event.job_updated().job());
    });
}

Task<> LensProfilesModel::refreshLater() { co_await refresh(); }

void LensProfilesModel::handle(const palomir::v1::Job& job) {
    const int state = static_cast<int>(job.state());
    // Any other state counts as ended, even a number the schema does not name.
    if (state == palomir::v1::JOB_STATE_QUEUED || state == palomir::v1::JOB_STATE_RUNNING) return;
    if (working_.erase(job.job_id()) == 0) {
        // Perhaps the job of an answer still on its way.
        finished_.push_back(job);
        // Drops the oldest, so at most kFinishedKept ended jobs are held.
        if (finished_.size() > kFinishedKept) finished_.pop_front();
        return;
    }
    emit workingChanged();
    noteFailure(job);
    // The stream's callback is a plain function and cannot await, so the refresh runs as its own
    // task while reading goes on.
    scope_.start(refreshLater());
}

void LensProfilesModel::noteFailure(const palomir::v1::Job& job) {
    if (static_cast<int>(job.state()) != palomir::v1::JOB_STATE_FAILED) return;
    // Without a record: code 0, no message, no details.
    setFailure(PalomirError::fromWire(job.failure()));
}

// Expects the caller to refresh afterwards, as it starts none itself.
void LensProfilesModel::follow(const std::string& jobID) {
    if (jobID.empty()) return;
    const auto early =
        std::find_if(finished_.begin(), finished_.end(),
                     [&](const palomir::v1::Job& job) { return job.job_id() == jobID; });
    // Such an id must not enter working_: its end has already been handled, and no later event
    // would be due to take it out.
    if (early != finished_.end()) {
        // Its end came first: the refresh after the answer shows its outcome.
        noteFailure(*early);
        return;
    }
    if (working_.insert(jobID).second) emit workingChanged();
}

}  // namespace palomir::client
