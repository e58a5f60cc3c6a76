#pragma once

// The live drafts of the open version: the parameter values of gestures under
// way, the keys whose gesture began on the photo shown before, the film
// previewed on the photo, and the masks and spots being changed. The develop
// model owns exactly one for its whole life; it sends the drafts to the
// renderer and commits them through its edit queue. GUI thread only.
//
// draftChanged tells only of a change (values compared as messages). The
// `put` calls change one entry in place without telling, so the caller can
// send the draft before the views hear of it; it then calls `tell`.

#include <QObject>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/develop/develop_values.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

class LiveDrafts : public QObject {
    Q_OBJECT

  public:
    LiveDrafts() = default;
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

  signals:
    void draftChanged();

  private:
    std::map<Key, palomir::v1::ParameterValue> draft_;
    std::set<Key> strayed_;
    std::optional<std::string> previewedFilm_;
    std::map<std::string, palomir::v1::LocalAdjustment> draftMasks_;
    std::map<std::string, palomir::v1::RetouchSpot> draftSpots_;
};

}  // namespace palomir::develop
