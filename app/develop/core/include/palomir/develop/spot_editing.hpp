#pragma once

// What the retouch tool edits with: the selected spot and the mode, size and
// feather that new spots take. The develop model owns exactly one for its
// whole life and changes the document's spots itself; the spots' live drafts
// are part of its drafts. GUI thread only.
//
// spotsChanged tells of every property, only on a change.

#include <QObject>
#include <optional>
#include <string>

#include "palomir/v1/document.pb.h"

namespace palomir::develop {

class SpotEditing : public QObject {
    Q_OBJECT

  public:
    SpotEditing() = default;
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

  signals:
    void spotsChanged();

  private:
    std::optional<std::string> selectedSpotID_;
    palomir::v1::RetouchMode spotMode_ = palomir::v1::RETOUCH_MODE_HEAL;
    double spotSize_ = 30;
    double spotFeather_ = 50;
};

}  // namespace palomir::develop
