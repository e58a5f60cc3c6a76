#pragma once

// What the retouch tool edits with, and its edits: the selected spot, the
// mode, size and feather that new spots take, and the document's spots as
// shown (each replaced by its live draft) with their additions, live and
// one-shot changes and removals. The develop model owns exactly one for its
// whole life and hands it the live drafts and the way to change the
// document; the spots' live drafts are part of its drafts. GUI thread only.
//
// spotsChanged tells of every property, only on a change; the spots
// themselves change with the document and the drafts, which tell of that.

#include <QObject>
#include <QPointF>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palomir/develop/document_edits.hpp"
#include "palomir/develop/live_drafts.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

class SpotEditing : public QObject {
    Q_OBJECT

  public:
    // Edits a spot in place.
    using SpotChange = std::function<void(palomir::v1::RetouchSpot&)>;

    SpotEditing(LiveDrafts& drafts, DocumentEdits edits);
    ~SpotEditing() override;
    SpotEditing(const SpotEditing&) = delete;
    SpotEditing& operator=(const SpotEditing&) = delete;

    const std::optional<std::string>& selectedSpotID() const { return selectedSpotID_; }
    void setSelectedSpotID(std::optional<std::string> id);
    palomir::v1::RetouchMode spotMode() const { return spotMode_; }
    void setSpotMode(palomir::v1::RetouchMode mode);
    double spotSize() const { return spotSize_; }
    void setSpotSize(double size);
    double spotFeather() const { return spotFeather_; }
    void setSpotFeather(double feather);

    // The document's spots in document order, each replaced by its live draft.
    std::vector<palomir::v1::RetouchSpot> spots() const;
    // New spots are selected, shown in the document at once and committed
    // through the edit queue; `radius` is clamped. An empty trace does nothing.
    void addSpot(QPointF at, double radius);
    void addBrushSpot(const std::vector<QPointF>& points, double radius);
    // `ongoing` drafts the changed spot; `ended` commits the draft, or without
    // one edits the document at once. An unknown id is ignored.
    void updateSpot(const std::string& id, style::ChangePhase phase, const SpotChange& change);
    // Removals are committed, and drop the removed spots' live drafts.
    void removeSpots(const std::string& id);
    void removeAllSpots();
    void discardSpotDraft(const std::string& id);

  signals:
    void spotsChanged();

  private:
    // Shows a new spot in the document, selects it and commits its insertion.
    void insertSpot(palomir::v1::RetouchSpot spot);
    // Drops the live drafts of these spots and re-sends the draft, when any went.
    void dropSpotDrafts(const std::vector<std::string>& ids);

    LiveDrafts& drafts_;
    const DocumentEdits edits_;
    std::optional<std::string> selectedSpotID_;
    palomir::v1::RetouchMode spotMode_ = palomir::v1::RETOUCH_MODE_HEAL;
    double spotSize_ = 30;
    double spotFeather_ = 50;
};

}  // namespace palomir::develop
