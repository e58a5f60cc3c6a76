#pragma once

// The application's model of the catalog's lens correction profiles and of
// the lenses its photos name: lists both, imports profile files, deletes
// profiles, previews and makes the assignment of a profile to a lens, and
// follows the jobs its deletions and assignments start until they end (then
// lists again). Every backend failure lands in `failure`, which the screens
// show and set back to none.
//
// GUI thread only. The asynchronous operations touch the model after their
// waits: their callers must not outlive it (the application keeps it for the
// whole run).

#include <QObject>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/client/event_hub.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/lens_profile_service.pb.h"

namespace palomir::client {

class LensProfilesModel : public QObject {
    Q_OBJECT

  public:
    // The lens-profile files' extension, for the file pickers.
    static constexpr const char* kFileExtension = "lcp";
    // Recently finished jobs kept, so that a job that finished before the
    // answer naming it arrived is never entered in `working`.
    static constexpr std::size_t kFinishedKept = 256;

    // Takes its event stream from `events` before returning. Lists nothing:
    // the screens call refresh().
    LensProfilesModel(std::shared_ptr<PalomirHost> host, EventHub& events);
    ~LensProfilesModel() override;
    LensProfilesModel(const LensProfilesModel&) = delete;
    LensProfilesModel& operator=(const LensProfilesModel&) = delete;

    const std::shared_ptr<PalomirHost>& host() const { return host_; }
    const std::vector<palomir::v1::LensProfile>& profiles() const { return profiles_; }
    const std::vector<palomir::v1::Lens>& lenses() const { return lenses_; }
    // Jobs of this model's deletions and assignments not yet finished.
    const std::set<std::string>& working() const { return working_; }
    const std::optional<PalomirError>& failure() const { return failure_; }
    void setFailure(std::optional<PalomirError> failure);
    const TaskHandle& listening() const { return listening_; }

    // Profiles, then lenses; stops at the first failure.
    Task<> refresh();
    // The first profile with this id; none for an empty id.
    std::optional<palomir::v1::LensProfile> profile(const std::string& id) const;
    // The profiles naming this lens, compared by normalizedLensName.
    std::vector<palomir::v1::LensProfile> profilesForLens(const QString& lens) const;
    // Imports the profile files that `urls` name (lensProfileFiles), one after
    // the other, going on after a failed one; then refreshes. The profiles the
    // backend accepted, in file order.
    Task<std::vector<palomir::v1::LensProfile>> importProfiles(std::vector<QUrl> urls);
    Task<> deleteProfile(std::string id);
    // None when the call failed.
    Task<std::optional<palomir::v1::PreviewLensProfileResponse>> preview(std::string lens,
                                                                         std::string profileID);
    // An empty profile id takes the lens's profile away.
    Task<> assign(std::string lens, std::string profileID, bool replacingOthers);

    // The ".lcp" files (any letter case) that `urls` name: folders walked
    // without following links, skipping names that start with "."; each path
    // made absolute and clean (links not resolved), duplicates dropped, sorted
    // by the bytes of its UTF-8 text.
    static std::vector<QUrl> lensProfileFiles(const std::vector<QUrl>& urls);
    // Lower case whatever the locale, every whitespace character removed.
    static QString normalizedLensName(const QString& name);

  signals:
    void profilesChanged();
    void lensesChanged();
    void workingChanged();
    void failureChanged();

  private:
    Task<> listen(Stream<palomir::v1::Event> stream);
    Task<> refreshLater();
    void handle(const palomir::v1::Job& job);
    // A job an answer named: followed unless it has finished already.
    void follow(const std::string& jobID);
    void noteFailure(const palomir::v1::Job& job);

    const std::shared_ptr<PalomirHost> host_;
    std::vector<palomir::v1::LensProfile> profiles_;
    std::vector<palomir::v1::Lens> lenses_;
    std::set<std::string> working_;
    std::optional<PalomirError> failure_;
    TaskHandle listening_;
    // Final reports of jobs not (yet) in `working`, newest last.
    std::deque<palomir::v1::Job> finished_;
    // Last: goes first, so no task runs on a model that is gone.
    TaskScope scope_;
};

}  // namespace palomir::client
