#pragma once

// The live drafts of the open version: the parameter values of gestures under
// way, the keys whose gesture began on the photo shown before, the film
// previewed on the photo, and the masks and spots being changed. The develop
// model owns exactly one for its whole life. The drafts keep their own queue
// to the renderer: only the newest queued draft of a photo is sent next, one
// call at a time, and a commit waits for the drafts queued before it. The
// model builds the drafts, chooses when they go and runs the commits through
// its edit queue, in its own task scope. GUI thread only.
//
// draftChanged tells only of a change (values compared as messages). The
// `put` calls change one entry in place without telling, so the caller can
// send the draft before the views hear of it; it then calls `tell`.

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/result.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/develop_values.hpp"
#include "palomir/develop/photo_work.hpp"
#include "palomir/develop/task_outcome.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

// The drafts a commit took: what the document holds once it succeeds.
struct CommittedDrafts {
    std::map<Key, palomir::v1::ParameterValue> values;
    std::map<std::string, palomir::v1::LocalAdjustment> masks;
    std::map<std::string, palomir::v1::RetouchSpot> spots;

    // Writes the committed values, masks and spots into `document`; values of
    // adjustments without an entry, and masks and spots it lacks, are left out.
    void writeInto(palomir::v1::EditDocument& document) const;
};

class LiveDrafts : public QObject {
    Q_OBJECT

  public:
    // Told of a failed call of the queue; a cancelled call's error included.
    using Reporter = std::function<void(const client::PalomirError&)>;
    // Told after each draft the session took, with the work it was sent for.
    using DraftTaken = std::function<void(const std::shared_ptr<PhotoWork>& work)>;

    // Without a host, drafts are kept but nothing is sent.
    explicit LiveDrafts(std::shared_ptr<client::PalomirHost> host = nullptr, Reporter report = {});
    ~LiveDrafts() override;
    LiveDrafts(const LiveDrafts&) = delete;
    LiveDrafts& operator=(const LiveDrafts&) = delete;

    const std::map<Key, palomir::v1::ParameterValue>& draft() const { return draft_; }
    void setDraft(std::map<Key, palomir::v1::ParameterValue> draft);
    const std::set<Key>& strayed() const { return strayed_; }
    void setStrayed(std::set<Key> strayed);
    const std::optional<std::string>& previewedFilm() const { return previewedFilm_; }
    // Whether it changed.
    bool setPreviewedFilm(std::optional<std::string> film);
    const std::map<std::string, palomir::v1::LocalAdjustment>& draftMasks() const {
        return draftMasks_;
    }
    void setDraftMasks(std::map<std::string, palomir::v1::LocalAdjustment> masks);
    const std::map<std::string, palomir::v1::RetouchSpot>& draftSpots() const {
        return draftSpots_;
    }
    void setDraftSpots(std::map<std::string, palomir::v1::RetouchSpot> spots);

    // Each puts one entry in place, without telling, and says whether it changed.
    bool putValue(const Key& key, const palomir::v1::ParameterValue& value);
    bool putMask(const std::string& id, palomir::v1::LocalAdjustment mask);
    bool putSpot(const std::string& id, palomir::v1::RetouchSpot spot);
    // Tells of changes put in place.
    void tell() { emit draftChanged(); }

    // --- The queue to the renderer ------------------------------------------------
    // Makes `operations` the draft `work` sends next, with its request number,
    // replacing one not yet sent; starts the sending in `scope` at once when
    // none runs. The sending ends once nothing is pending or `work` has no
    // session; each taken draft is noted in `work->takenDrafts` and told.
    void queue(client::TaskScope& scope, const std::shared_ptr<PhotoWork>& work,
               std::vector<palomir::v1::Operation> operations, int request, DraftTaken taken = {});
    // What a commit of the drafts now takes.
    CommittedDrafts committed() const;
    // Commits `sessionID`'s draft as one revision expected at `expected`, once
    // the sending under way when the commit was made (if any) has ended.
    static client::Task<client::Result<std::uint32_t>> commit(
        std::shared_ptr<client::PalomirHost> host, std::string sessionID,
        std::shared_ptr<TaskOutcome<void>> sending, std::uint32_t expected);
    // After a commit, succeeded or not: drops the drafts it took. Drafts
    // changed since the commit began belong to a new gesture and stay. Values,
    // masks and spots are set in that order, each telling of a change;
    // `masksSet` runs after the masks are.
    void dropCommitted(const CommittedDrafts& committed,
                       const std::function<void()>& masksSet = {});

  signals:
    void draftChanged();

  private:
    client::Task<> sendPending(std::shared_ptr<PhotoWork> work, DraftTaken taken);

    const std::shared_ptr<client::PalomirHost> host_;
    const Reporter report_;
    std::map<Key, palomir::v1::ParameterValue> draft_;
    std::set<Key> strayed_;
    std::optional<std::string> previewedFilm_;
    std::map<std::string, palomir::v1::LocalAdjustment> draftMasks_;
    std::map<std::string, palomir::v1::RetouchSpot> draftSpots_;
};

}  // namespace palomir::develop
